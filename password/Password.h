// Password protection of the File and Configure menus.
#pragma once

namespace password {

// Reads the stored password state and dims the protected menus accordingly.
void InitPasswordPanel();

} // namespace password
