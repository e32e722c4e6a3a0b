// WebView2.h names this header as the Windows SDK spells it; mingw-w64 ships it in lower case,
// which matters on a case-sensitive build machine.
#pragma once
#include <eventtoken.h>
