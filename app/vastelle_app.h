// The application object: runs the main dialog and ends when it closes.
#pragma once

#include "platform/mfc.h"

class CVastelleApp : public CWinApp {
public:
    CVastelleApp() = default;
    BOOL InitApplication() override;
    BOOL InitInstance() override;
    int ExitInstance() override { return m_exitCode; }

private:
    int m_exitCode = 0;
};

extern CVastelleApp theApp;
