#pragma once

namespace divuruv {

// Fetches latest.txt, rebuilds the catalogue from it and, when asked, prints it.
// Any failure ends the run through the fatal exit.
void list(bool print);

}  // namespace divuruv
