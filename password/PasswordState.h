// The password protection's state.
#pragma once

#include "base/Text.h"

namespace password {

struct PasswordState {
    // The password in force, in plain text (at most 20 characters). Empty only when neither a
    // password file nor the installation's initial password gives one: then nothing unlocks.
    Text<21> currentPassword;
    // The stored protection state: "ON" or "OFF" (anything but "OFF" counts as on).
    Text<4> protectionState;
    // The password file "pwprt.zip" in the program's directory.
    Text<260> passwordFilePath;
};

// The program's password protection, and a fresh one (a new program run).
PasswordState& State();
void ResetState();

} // namespace password
