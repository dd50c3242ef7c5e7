// Utility controls built on the engine's panels: the combo box that gives a text entry a
// drop-down list of recent entries.
#pragma once

#include <string>
#include <string_view>

namespace rte {

// Turns the text entry `control` of `panel` into an editable combo box. Its value (Get/SetCtrlVal
// as text) stays the entry's text. Returns 0 on success.
int Combo_NewComboBox(int panel, int control);
int Combo_DiscardComboBox(int panel, int control);
enum ComboAttr : int { ATTR_COMBO_COLOR = 400 };
int Combo_SetComboAttribute(int panel, int control, int attr, int value);
// The drop-down list.
int Combo_GetIndex(int panel, int control, std::string_view item, int* index);       // -1 when absent
int Combo_InsertComboItem(int panel, int control, int index, std::string_view item); // -1 appends
int Combo_DeleteComboItem(int panel, int control, int index, int count);             // -1 count: to the end
int Combo_GetComboItemCount(int panel, int control, int* count);
int Combo_GetComboItem(int panel, int control, int index, std::string* item);

} // namespace rte

namespace rte {

// Masked password entries: a text entry that shows one mask character for every typed character,
// takes a bounded number of characters and is announced to screen readers as a password field.
enum PasswordAttr : int {
    ATTR_PASSWORD_MAX_LENGTH = 500, // int
    ATTR_PASSWORD_MASK_CHARACTER,   // int: the character shown for each typed one
    ATTR_PASSWORD_VAL,              // text: what was typed
};
// Turns the text entry `control` of `panel` into a masked entry (mask "*"). Returns the control id,
// or -1 when it is no text entry.
int PasswordCtrl_ConvertFromString(int panel, int control);
int PasswordCtrl_SetAttribute(int panel, int control, int attr, int value);
int PasswordCtrl_SetAttribute(int panel, int control, int attr, std::string_view value);
inline int PasswordCtrl_SetAttribute(int panel, int control, int attr, const char* value) {
    return PasswordCtrl_SetAttribute(panel, control, attr, std::string_view(value));
}
int PasswordCtrl_GetAttribute(int panel, int control, int attr, int* value);
int PasswordCtrl_GetAttribute(int panel, int control, int attr, std::string* value);

// The random generator of the toolbox. SetRandomSeed(0) seeds from the system's entropy source
// and the clock; another seed repeats its sequence. Random gives a number from [low, high).
void SetRandomSeed(unsigned int seed);
double Random(double low, double high);

} // namespace rte
