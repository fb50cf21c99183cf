// The UI thread's COM apartment. Kept apart from the files that see runtime
// Values: the COM headers declare VT_NULL, VT_INT and VT_BOOL as well.
#include <windows.h>

#include <objbase.h>

namespace tarv::gui {

void com_enter() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

}  // namespace tarv::gui
