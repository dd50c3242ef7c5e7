#include "password/Password.h"

namespace password {

void InitPasswordPanel() {}

} // namespace password
