#pragma once
// The program's low-level support: whole-file text stores, the settings
// reader, the environment and the program's own location.
#include "environment.h"
#include "line_store.h"
#include "settings_reader.h"
