// The "Setup" window of the plug-in's menu: a short help text and a Close button.
#pragma once

namespace xovix {

// The menu handler of "Ovix" > "Setup": shows the window, creating it on first use.
void ovixMenuHandler(void* menu_ref, void* item_ref);

// Forgets the window (the simulator destroys widgets of an unloaded plug-in with it).
void forget_setup_window();

} // namespace xovix
