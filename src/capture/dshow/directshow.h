#pragma once

// DirectShow's declarations, with the two classes of qedit.dll whose ids the headers leave
// out (they are defined in strmiids).

#include <dshow.h>
#include <qedit.h>
#include <windows.h>

extern "C" const CLSID CLSID_SampleGrabber;
extern "C" const CLSID CLSID_NullRenderer;
