#pragma once

#include "platform/PlatformHooks.h"

// The hooks as the desktop provides them: the desktop's file browser. The
// window's fetches run on background tasks, so the core never has to let
// window events run.
class GuiPlatformHooks : public PlatformHooks {
public:
    bool OpenFolder(const std::string &utf8Path) override;
};
