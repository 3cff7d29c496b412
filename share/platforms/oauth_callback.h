#pragma once
// The callback half of the OAuth sign-in screen: parsing the callback's query and storing the account. The screen's
// class is declared in oauth_view_controller.h; its callback operations are defined in oauth_callback.cpp.

#include "share/platforms/oauth_view_controller.h"
