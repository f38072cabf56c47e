"""Repository credentials from a netrc file: used for their host only, never shown."""

import base64

import pytest

SECRET = "s3cr3t-pw"
WRONG = "not-the-pw"


def basic(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


def write_netrc(path, entries):
    path.write_text("".join(f"machine {host} login {user} password {password}\n"
                            for host, user, password in entries))
    path.chmod(0o600)
    return path


@pytest.mark.parametrize("where", ["home", "NETRC", "user in address"])
def test_a_netrc_entry_answers_the_repository(standard_repo, serve, divuruv, tmp_path, where):
    server = serve(standard_repo, auth=("agent", SECRET))
    home = tmp_path / "home"
    home.mkdir()
    env = {"HOME": str(home), "NETRC": None}
    # The entry that must be used; a decoy beside it would fail the run if it were.
    entry = ("127.0.0.1", "agent", SECRET)
    if where == "NETRC":
        write_netrc(home / ".netrc", [("127.0.0.1", "agent", WRONG)])
        env["NETRC"] = str(write_netrc(tmp_path / "credentials", [entry]))
    elif where == "user in address":
        write_netrc(home / ".netrc", [("127.0.0.1", "other", WRONG), entry])
    else:
        write_netrc(home / ".netrc", [entry])
    origin = server.url.replace("://", "://agent@") if where == "user in address" else server.url
    result = divuruv("--debug", "--repo_url", origin, "--platform", "rhel7", "dl", env=env)
    assert (result.returncode, result.stderr) == (0, "")
    assert "Installer: " in result.stdout
    assert SECRET not in result.stdout
    assert {headers.get("authorization") for headers in server.request_headers} == {
        basic("agent", SECRET)}


def test_without_an_entry_the_server_refuses(standard_repo, serve, divuruv, tmp_path):
    server = serve(standard_repo, auth=("agent", SECRET))
    netrc = write_netrc(tmp_path / "netrc", [("127.0.0.2", "agent", SECRET)])
    result = divuruv("--platform", "rhel7", "ls", server=server, env={"NETRC": str(netrc)})
    assert (result.returncode, result.stderr) == (
        1, f"\rdivuruv: GET {server.url}/KTR/1.3/latest.txt: 401 Unauthorized\n")
    assert server.request_headers[0].get("authorization") is None


def test_a_password_in_the_address_wins_and_stays_hidden(standard_repo, serve, divuruv,
                                                         tmp_path):
    server = serve(standard_repo, auth=("agent", SECRET))
    netrc = write_netrc(tmp_path / "netrc", [("127.0.0.1", "agent", WRONG)])
    origin = server.url.replace("://", f"://agent:{SECRET}@")
    result = divuruv("--debug", "--repo_url", origin, "--platform", "rhel7", "ls",
                     env={"NETRC": str(netrc)})
    assert (result.returncode, result.stderr) == (0, "")
    assert f"Repo URL:    {server.url.replace('://', '://agent:***@')}/KTR/1.3\n" in result.stdout
    assert SECRET not in result.stdout


def test_credentials_never_follow_a_redirect_to_another_host(standard_repo, serve, divuruv,
                                                             tmp_path):
    first = serve(standard_repo)
    second = serve(standard_repo)
    # The same loopback address under another name is another host to the client.
    first.redirect(standard_repo.path("latest.txt"),
                   f"http://localhost:{second.port}{standard_repo.path('latest.txt')}")
    netrc = write_netrc(tmp_path / "netrc", [("127.0.0.1", "agent", SECRET)])
    result = divuruv("--quiet", "--platform", "rhel7", "ls", server=first,
                     env={"NETRC": str(netrc)})
    assert (result.returncode, result.stderr) == (0, "")
    assert first.request_headers[0]["authorization"] == basic("agent", SECRET)
    assert second.requests == [standard_repo.path("latest.txt")]
    assert "authorization" not in second.request_headers[0]


def test_an_unreadable_netrc_is_named_and_not_retried(standard_repo, serve, divuruv, tmp_path):
    server = serve(standard_repo, auth=("agent", SECRET))
    netrc = tmp_path / "netrc"
    netrc.write_text('machine 127.0.0.1 login "agent\n')  # an unterminated quote
    result = divuruv("--platform", "rhel7", "ls", server=server, env={"NETRC": str(netrc)})
    assert (result.returncode, result.stderr) == (
        1, f"\rdivuruv: GET {server.url}/KTR/1.3/latest.txt: .netrc parser error (in {netrc})\n")
    assert server.requests == []
