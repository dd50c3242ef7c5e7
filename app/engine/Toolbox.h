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
int Combo_GetIndex(int panel, int control, std::string_view item, int* index); // -1 when absent
int Combo_InsertComboItem(int panel, int control, int index, std::string_view item); // -1 appends
int Combo_DeleteComboItem(int panel, int control, int index, int count);             // -1 count: to the end
int Combo_GetComboItemCount(int panel, int control, int* count);
int Combo_GetComboItem(int panel, int control, int index, std::string* item);

} // namespace rte
