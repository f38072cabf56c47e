/*
 * Holds the fixed help text and appends one online-help line built from build_config::helpOrigin
 * each time the text is requested. usage prints the combined text on standard output. The body is
 * a single string constant printed verbatim, so its spacing, trailing blanks and tabs are part of
 * the output. Only the final line depends on the build configuration.
 */
#include "divuruv/usage_text.h"

#include "build_config.h"
#include "common/console.h"

namespace divuruv {
namespace {

// Printed exactly as written, trailing blanks and tabs included.
// clang-format off
constexpr const char* usageBody =
    "orvlpkg (Orvandel Linux Packager)\n"
    "\n"
    "# orvlpkg [required_args] [optional_args] cmd \n"
    "\n"
    "    Required arguments:\n"
    "          --platform        Specify Linux platform/distro (see Product and \n"
    "                            Platforms section below). In addition, a list can \n"
    "                            be provided seperated by space with double quotes,\n"
    "                            or \"all\" to select all supported platforms.\n"
    "                            (Ex: --platform \"rhel7 rhel8\" or --platform all)\n"
    "\n"
    "    Optional arguments:\n"
    "          --product         Specify ORV Linux product (i.e. 11.7ru4, 11.7ru5, 11.7RU6, 11.7RU8)\n"
    "                            By default the latest release is selected (11.7ru8) \n"
    "          --outdir          Specify an output directory. By default the output \n"
    "                            directory \"ORVLPackage\" is created in the \n"
    "                            current working directory.\n"
    "          --verbose         Verbose messages\n"
    "          --version         Print version and exit\n"
    "          --help            Show the help\n"
    "\n"
    "    Commands:\n"
    "          ls|list           List latest available packages\n"
    "          dl|download       Generate an installer for an unmanaged VAVO agent.\n"
    "          rp|repackage <LinuxInstaller>\n"
    "                            Requires Linux Installer stub downloaded\n"
    "                            from VAVO or Cloud management server to current working directory. \n"
    "\n"
    "    ## Products and Platforms\n"
    "    ### Available ORV Product Releases\n"
    "        - 11.7RU4\n"
    "        - 11.7RU5\n"
    "        - 11.7RU6\n"
    "        - 11.7RU8\n"
    "    ### Available Platforms\n"
    "        - amazonlinux2023 (aka \"amzn2023\", \"al2023\")  - for 11.7RU8\n"
    "        - amazonlinux2    (aka \"amzn2\", \"al2\")\n"
    "        - debian9         (aka \"deb9\")\n"
    "        - debian10        (aka \"deb10\")\n"
    "        - rhel6           (aka \"el6\", \"redhat6\", \"centos6\")\n"
    "        - rhel7           (aka \"el7\", \"redhat7\", \"centos7\")\n"
    "        - rhel8           (aka \"el8\", \"redhat8\", \"rocky8\")\n"
    "        - rhel9           (aka \"el9\", \"redhat9\", \"rocky9\")\n"
    "        - sles12          (aka \"suse12\", \"sle12\")\n"
    "        - sles15          (aka \"suse15\", \"sle15\")\n"
    "        - ubuntu14        (aka \"ub14\")\n"
    "        - ubuntu16        (aka \"ub16\")\n"
    "        - ubuntu18        (aka \"ub18\")\n"
    "        - ubuntu20        (aka \"ub20\")\n"
    "        - ubuntu22        (aka \"ub22\")\n"
    "    Example:\n"
    "\t    orvlpkg --platform all --product 11.7ru8 ls              ## List all the package versions available for 11.7RU8. \n"
    "\t    orvlpkg --platform \"rhel7 rhel8\" --product 11.7ru8 dl    ## Create an unmanaged 11.7ru8 package for RHEL7 and RHEL8. \n"
    "\t\torvlpkg --platform \"ub14 ub16 ub18 ub20\" --product RU8 rp ./LinuxInstaller   # Create/Repackage a fully installable package for Ubuntu 14, 16, 18 and 20\n"
    "\t\t\n";
// clang-format on

}  // namespace

// Builds a new string on each call from four parts. First comes the body, which already ends in a
// line feed. Then come a label indented by four blanks, the help origin, and a fixed page path
// ending in its own line feed. Nothing is cached between calls.
std::string usageText() {
    // Example: with an origin written here as <origin>, the last line reads "    Online Help:
    // <origin>/divuruv/index.html" followed by a line feed, so the text ends with exactly one
    // newline.
    return std::string(usageBody) + "    Online Help:  " + build_config::helpOrigin +
           "/divuruv/index.html\n";
}

// Always standard output, through printText. parseOrExit calls this both for a help request and
// after an error's complaint has gone to standard error, so the two streams carry different parts
// of an error report.
void usage() { printText(usageText()); }

}  // namespace divuruv
