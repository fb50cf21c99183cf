// The shell's clipboard formats of a copied file, made without the shell's
// COM declarations (which clash with the runtime's Values: both name
// VT_NULL, VT_INT, VT_BOOL).
#pragma once

#include <windows.h>

#include <string>

namespace tarv::gui {

// A movable global block holding a copy of [data, data + size), or null.
HGLOBAL global_copy(const void* data, size_t size);

// CF_HDROP naming one file by its absolute wide path, or null.
HGLOBAL drop_files_block(const std::wstring& path);

// The shell's "Preferred DropEffect" format (0 when it cannot be had), and
// its block saying "copy" (not "move"), or null.
UINT preferred_drop_effect_format();
HGLOBAL copy_effect_block();

}  // namespace tarv::gui
