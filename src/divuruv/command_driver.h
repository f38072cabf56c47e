#pragma once

namespace divuruv {

// Start-up, one command and the ending; never returns normally except through exit.
int run(int argc, char** argv);

}  // namespace divuruv
