#pragma once

namespace divuruv {

// A request, from any thread, that running transfers end early: every transfer checks it
// while it runs and fails at once when it is set.
void requestStop();
bool stopRequested();

}  // namespace divuruv
