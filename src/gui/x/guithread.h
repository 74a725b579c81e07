// The GUI thread: the one thread that ran the window maker's start and that
// alone touches windows, elements and the process display.
#ifndef KV_GUI_X_GUITHREAD_H
#define KV_GUI_X_GUITHREAD_H

// The calling thread becomes the GUI thread.
void RecordGuiThread();
// False on every thread while no GUI thread was recorded.
bool IsGuiThread();

#endif
