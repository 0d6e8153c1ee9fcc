// The Secret Service may hold a call until the user has answered a prompt of its own (a
// password for a new keyring, an unlock), which can take minutes. The windowed program
// runs those calls on a thread aside: a call that is not over at once leaves the
// windows drawing, moving and answering the desktop meanwhile, but taking no input, so
// that nothing the user does starts a second change while the first waits.
#pragma once

namespace cv {

// From now on, every Secret Service call made on the windows' thread runs aside as
// described above (calls made on other threads run where they are made).
void RunSecretCallsAsideFromWindows();

}  // namespace cv
