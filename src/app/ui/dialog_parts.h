// Small pieces the shell's dialogs share: text at the window's border and the OK /
// Annulla row of buttons (the program's windows all take them from the platform).
#pragma once
#include "platform/ui/dialog_text.h"
