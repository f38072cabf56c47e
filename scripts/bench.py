"""Side-by-side benchmark: the program against standard-tool pipelines doing the same job.

Generates a repository of high-entropy packages (like real rpm and deb files, which are
compressed already), serves it on loopback, and runs, in interleaved rounds:

  download  the program's `download` of every selected distribution, against
            curl + md5sum + `tar | <compressor>` + cat + md5sum with the compressors
            gzip -6, pigz -6 -p 2, igzip -1 and cat (no compression: the I/O floor);
  extract   the program's `extract` of one installer, against `tail | tar -xz`.

Every output is checked (gzip -t, tar -t, md5sum -c MD5SUMS, the bundle's md5sum.txt
against the extracted files). Prints medians of wall time, CPU time and peak RSS per
scenario, then one line of ratios. Run through scripts/bench, which installs the tools
and builds the program.

Scenarios are one function each (SCENARIOS); options are parsed in parse_options().
"""

import argparse
import hashlib
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

RELEASE_PATH = "KTR/1.3"  # the default release's repository sub-path
DISTRIBUTIONS = ["rhel7", "rhel8", "ubuntu20"]
PACKAGE_STEMS = ["orv-agent", "orv-ktr", "orv-scanner", "orv-selinux"]
STUB_SIZE = 1024 * 1024
CHUNK = 1024 * 1024
CUSTOMER_FILES = ["manifest", "tavrix.xml", "orv.qzd", "norbek.dat"]
MANIFEST = ("product_id=VAVO\nproduct_version=11.7RU8\nproxy_host=\nproxy_port=0\n"
            "proxy_httpsport=0\nproxy_user=\nproxy_password=\nproxy_type=DISABLED\nrepo_url=\n")
PIPELINE_COMPRESSORS = {
    "gzip -6": "gzip -6",
    "pigz -6 -p 2": "pigz -6 -p 2",
    "igzip -1": "igzip -1 -c",
    "cat": "cat",
}


def parse_options():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the divuruv binary to measure")
    parser.add_argument("--package-mib", type=int, default=24,
                        help="size of each package in MiB (default 24)")
    parser.add_argument("--distributions", type=int, default=3, choices=range(1, 4),
                        help="distributions in the repository (default 3)")
    parser.add_argument("--packages", type=int, default=4, choices=range(1, 5),
                        help="packages per distribution (default 4)")
    parser.add_argument("--rounds", type=int, default=5, help="interleaved rounds (default 5)")
    parser.add_argument("--only", choices=["download", "extract"],
                        help="run one group of scenarios only")
    parser.add_argument("--program-only", action="store_true",
                        help="measure the program alone, without the pipelines (for the "
                             "memory figures of large packages)")
    parser.add_argument("--work", help="working directory (default: a new temporary one)")
    parser.add_argument("--keep", action="store_true", help="keep the working directory")
    return parser.parse_args()


# --- repository and server --------------------------------------------------------------

def package_name(distribution, stem):
    if distribution.startswith("ubuntu"):
        return f"{stem}_11.7.8.100_amd64.deb"
    return f"{stem}-11.7.8.100-1.el{distribution[-1]}.x86_64.rpm"


def write_random(path, size):
    """High-entropy bytes, streamed; returns their MD5."""
    digest = hashlib.md5()
    with open(path, "wb") as out:
        left = size
        while left > 0:
            block = os.urandom(min(CHUNK, left))
            digest.update(block)
            out.write(block)
            left -= len(block)
    return digest.hexdigest()


def generate_repository(root, distributions, packages, package_size):
    release = root / RELEASE_PATH
    (release / "misc").mkdir(parents=True)
    latest, sums = [], []
    for distribution in distributions:
        (release / distribution).mkdir()
        for stem in PACKAGE_STEMS[:packages]:
            path = f"{distribution}/{package_name(distribution, stem)}"
            sums.append(f"{write_random(release / path, package_size)}  ./{path}")
            latest.append(path)
    # A binary stub that holds no gzip member start.
    stub = (b"\x7fELF\x02\x01\x01" + bytes(9) + b"#benchmark stub\n" * (STUB_SIZE // 16))[:STUB_SIZE]
    (release / "misc/LinuxInstaller").write_bytes(stub)
    sums.insert(0, f"{hashlib.md5(stub).hexdigest()}  ./misc/LinuxInstaller")
    (release / "latest.txt").write_text("".join(line + "\n" for line in latest))
    (release / "md5.txt").write_text("".join(line + "\n" for line in sums))


class _FileHandler(http.server.BaseHTTPRequestHandler):
    """GET of files below the server's root, sent with sendfile."""
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        path = (self.server.root / self.path.lstrip("/")).resolve()
        if not path.is_relative_to(self.server.root) or not path.is_file():
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as body:
            size = os.fstat(body.fileno()).st_size
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.flush()
            self.connection.sendfile(body)


class RepositoryServer:
    """Plain HTTP on 127.0.0.1, a port of the system's choice, stopped with the benchmark."""

    def __init__(self, root):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _FileHandler)
        self.httpd.daemon_threads = True
        self.httpd.root = root.resolve()
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}"

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


# --- measuring --------------------------------------------------------------------------

def measure(command, cwd, env=None):
    """Runs a command under GNU time: (wall s, CPU s, peak RSS MiB) of it and its children."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        result = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", report.name,
                                 *command], cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            sys.exit(f"bench: {' '.join(command)} failed ({result.returncode}):\n{result.stderr}")
        wall, user, system, rss_kib = report.read().split()[-4:]
    return float(wall), float(user) + float(system), int(rss_kib) / 1024


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, **kwargs)


# --- output checks ----------------------------------------------------------------------

def check_installers(out_dir, installers, stub_size, work, compressed=True):
    """Each installer: stub + one gzip member (a plain tar without compression) holding a
    tar whose md5sum.txt matches its files; MD5SUMS matches every installer."""
    run(["md5sum", "--quiet", "-c", "MD5SUMS"], cwd=out_dir)
    unpacked = work / "check"
    for installer in installers:
        bundle = f'tail -c +{stub_size + 1} "$0"'
        if compressed:
            run(["bash", "-c", f"set -o pipefail; {bundle} | gzip -t", str(installer)])
        shutil.rmtree(unpacked, ignore_errors=True)
        unpacked.mkdir()
        run(["bash", "-c", f"set -o pipefail; {bundle} | tar -x{'z' if compressed else ''} -C \"$1\"",
             str(installer), str(unpacked)])
        check_md5_list(unpacked)
        shutil.rmtree(unpacked)


def check_md5_list(directory, besides=()):
    """md5sum.txt lists every other file of the directory (but `besides`) and matches it."""
    run(["md5sum", "--quiet", "-c", "md5sum.txt"], cwd=directory)
    listed = [line.split(" ", 1)[1] for line in (directory / "md5sum.txt").read_text().splitlines()]
    expected = sorted(listed + ["md5sum.txt", *besides])
    assert expected == sorted(os.listdir(directory)), listed


# --- scenarios: each returns (command, working directory) and a check of its output ------

class Context:
    def __init__(self, options, work, url, distributions):
        self.options = options
        self.work = work
        self.url = url
        self.distributions = distributions
        self.installer = None  # the installer that the extract scenarios take apart


def fresh(directory):
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    return directory


def program_download(ctx):
    workdir = fresh(ctx.work / "program-download")
    command = [ctx.options.program, "--repo_url", ctx.url, "--platform",
               " ".join(ctx.distributions), "--quiet", "download"]

    def check():
        out_dir = workdir / "ORVLPackage"
        installers = sorted(out_dir.glob("LinuxInstaller_unmanaged.*"))
        assert len(installers) == len(ctx.distributions), installers
        assert sorted(os.listdir(out_dir)) == sorted([p.name for p in installers] + ["MD5SUMS"])
        check_installers(out_dir, installers, STUB_SIZE, ctx.work)
        ctx.installer = ctx.work / "extract-input"
        shutil.copyfile(installers[0], ctx.installer)
    return command, workdir, check


PIPELINE_SCRIPT = r'''
set -euo pipefail
url=$1/KTR/1.3; compress=$2; out=$3; shift 3
mkdir -p "$out/tmp"; cd "$out/tmp"
curl -fsS -o latest.txt "$url/latest.txt" -o md5.txt "$url/md5.txt"
curl -fsS -o LinuxInstaller "$url/misc/LinuxInstaller"
grep '  ./misc/LinuxInstaller$' md5.txt | sed 's#  ./misc/#  #' | md5sum --quiet -c
printf '%s' "$MANIFEST" > manifest; : > tavrix.xml; : > orv.qzd; : > norbek.dat
for distribution in "$@"; do
    paths=$(grep "^$distribution/" latest.txt)
    curl -fsS --remote-name-all $(printf "$url/%s " $paths)
    for path in $paths; do grep "  ./$path\$" md5.txt | sed "s#  ./$distribution/#  #"; done > "$distribution.md5"
    md5sum --quiet -c "$distribution.md5"
done
for distribution in "$@"; do
    names=$(grep "^$distribution/" latest.txt | sed "s#^$distribution/##")
    { md5sum manifest tavrix.xml orv.qzd norbek.dat; cat "$distribution.md5"; } |
        sed 's/  / /' > md5sum.txt
    tar -c --format=gnu --owner=0 --group=0 --mode=0640 manifest tavrix.xml orv.qzd norbek.dat \
        $names md5sum.txt | $compress > packages.tgz
    installer=$out/LinuxInstaller_unmanaged.$distribution.orv11.7ru8
    cat LinuxInstaller packages.tgz > "$installer"
    chmod 0700 "$installer"
    (cd "$out" && md5sum "$(basename "$installer")" | sed 's/  / /' >> MD5SUMS)
done
cd "$out"; rm -rf tmp
'''


def pipeline_download(compressor):
    def scenario(ctx):
        workdir = fresh(ctx.work / "pipeline-download")
        out_dir = workdir / "out"
        command = ["bash", "-c", PIPELINE_SCRIPT, "pipeline", ctx.url,
                   PIPELINE_COMPRESSORS[compressor], str(out_dir), *ctx.distributions]

        def check():
            installers = sorted(out_dir.glob("LinuxInstaller_unmanaged.*"))
            assert len(installers) == len(ctx.distributions), installers
            check_installers(out_dir, installers, STUB_SIZE, ctx.work, compressor != "cat")
        return command, workdir, check
    return scenario


def program_extract(ctx):
    workdir = fresh(ctx.work / "program-extract")
    command = [ctx.options.program, "extract", str(ctx.installer)]

    def check():
        (extracted,) = (workdir / "ORVLPackage").glob("ext*")
        # The stub beside the bundle's files.
        assert (extracted / "LinuxInstaller").stat().st_size == STUB_SIZE
        check_md5_list(extracted, ["LinuxInstaller"])
    return command, workdir, check


def pipeline_extract(ctx):
    workdir = fresh(ctx.work / "pipeline-extract")
    command = ["bash", "-c", 'tail -c +"$1" "$2" | tar -xz', "extract", str(STUB_SIZE + 1),
               str(ctx.installer)]

    def check():
        check_md5_list(workdir)
    return command, workdir, check


SCENARIOS = {
    "download": {
        "divuruv": program_download,
        **{f"pipeline {name}": pipeline_download(name) for name in PIPELINE_COMPRESSORS},
    },
    "extract": {
        "divuruv": program_extract,
        "pipeline tail | tar -xz": pipeline_extract,
    },
}


# --- rounds and report ------------------------------------------------------------------

def run_group(ctx, group):
    """Interleaved rounds: every scenario once per round, the order turned each round."""
    scenarios = list(SCENARIOS[group].items())
    if ctx.options.program_only:
        scenarios = scenarios[:1]
    samples = {name: [] for name, _ in scenarios}
    env = dict(os.environ, MANIFEST=MANIFEST)
    for number in range(ctx.options.rounds):
        turn = number % len(scenarios)
        for name, scenario in scenarios[turn:] + scenarios[:turn]:
            command, cwd, check = scenario(ctx)
            samples[name].append(measure(command, cwd, env))
            check()
        print(f"  {group} round {number + 1}/{ctx.options.rounds} done", file=sys.stderr)
    return samples


def medians(samples):
    return {name: tuple(statistics.median(s[i] for s in runs) for i in range(3))
            for name, runs in samples.items()}


def report(group, figures):
    print(f"\n{group}")
    print(f"  {'':28} {'wall s':>8} {'CPU s':>8} {'peak RSS MiB':>13}")
    for name, (wall, cpu, rss) in figures.items():
        print(f"  {name:28} {wall:8.2f} {cpu:8.2f} {rss:13.1f}")


def hyperfine_extract(ctx):
    """hyperfine's own statistics for the short extract commands, as a cross-check."""
    program_dir = ctx.work / "program-extract"
    pipeline_dir = ctx.work / "pipeline-extract"
    export = ctx.work / "hyperfine.json"
    commands = {
        "divuruv": f"cd {program_dir} && {ctx.options.program} extract {ctx.installer} >/dev/null",
        "pipeline tail | tar -xz":
            f"cd {pipeline_dir} && tail -c +{STUB_SIZE + 1} {ctx.installer} | tar -xz",
    }
    subprocess.run(["hyperfine", "--style", "none", "--warmup", "1", "--runs",
                    str(ctx.options.rounds), "--export-json", str(export), "--prepare",
                    f"rm -rf {program_dir}/ORVLPackage {pipeline_dir}/*", *commands.values()],
                   capture_output=True, check=True)
    results = json.loads(export.read_text())["results"]
    print("\nextract under hyperfine (1 warm-up, mean ± standard deviation)")
    for name, result in zip(commands, results):
        print(f"  {name:28} {result['mean']:8.3f} ± {result['stddev'] or 0:.3f} s")


def main():
    options = parse_options()
    work = Path(options.work or tempfile.mkdtemp(prefix="divuruv-bench."))
    work.mkdir(parents=True, exist_ok=True)
    distributions = DISTRIBUTIONS[:options.distributions]
    try:
        size = options.package_mib * 1024 * 1024
        total = size * options.packages * len(distributions)
        print(f"Generating {len(distributions)} distributions x {options.packages} packages x "
              f"{options.package_mib} MiB ({total / 1e6:.0f} MB) in {work}", file=sys.stderr)
        repository = work / "repo"
        shutil.rmtree(repository, ignore_errors=True)
        generate_repository(repository, distributions, options.packages, size)
        with RepositoryServer(repository) as server:
            ctx = Context(options, work, server.url, distributions)
            print(f"{len(distributions)} distributions x {options.packages} packages x "
                  f"{options.package_mib} MiB, {options.rounds} interleaved rounds, medians")
            results = {}
            groups = [options.only] if options.only else ["download", "extract"]
            if "extract" in groups and "download" not in groups:
                command, cwd, check = program_download(ctx)
                measure(command, cwd)
                check()
            for group in groups:
                results[group] = medians(run_group(ctx, group))
                report(group, results[group])
            if "extract" in groups and not options.program_only:
                hyperfine_extract(ctx)
        ratios = []
        if "download" in results and not options.program_only:
            d = results["download"]
            ratios.append(f"download/igzip {d['divuruv'][0] / d['pipeline igzip -1'][0]:.2f}")
            ratios.append(f"download/cat {d['divuruv'][0] / d['pipeline cat'][0]:.2f}")
            ratios.append(f"download/gzip {d['divuruv'][0] / d['pipeline gzip -6'][0]:.2f}")
            ratios.append(f"download/pigz {d['divuruv'][0] / d['pipeline pigz -6 -p 2'][0]:.2f}")
        if "extract" in results and not options.program_only:
            e = results["extract"]
            ratios.append(f"extract/tail|tar {e['divuruv'][0] / e['pipeline tail | tar -xz'][0]:.2f}")
        rss = max(figures["divuruv"][2] for figures in results.values())
        ratios.append(f"divuruv peak RSS {rss:.1f} MiB")
        print("\nratios: " + ", ".join(ratios))
    finally:
        if not options.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
