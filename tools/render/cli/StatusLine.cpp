/*
 * Redraws one line on standard error in place, with `shown` recording whether there is a line for
 * clear() to erase.
 */
#include "cli/StatusLine.h"

#include "core/ProgressText.h"

#include <cstdio>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vt::render
{

namespace
{
int terminalColumns()
{
    // Standard error is asked because the line goes there; where it is no terminal the call fails,
    // and COLUMNS, then 80, decides.
    winsize size {};
    if (ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char* columns = std::getenv ("COLUMNS"); columns != nullptr && std::atoi (columns) > 0)
        return std::atoi (columns);
    return 80;
}
} // namespace

void StatusLine::show (const juce::String& text)
{
    const auto fitted = fitToWidth (text, terminalColumns());
    std::fprintf (stderr, "\r\033[K%s", fitted.toRawUTF8());
    std::fflush (stderr);
    shown = true;
}

void StatusLine::clear()
{
    if (shown)
        std::fprintf (stderr, "\r\033[K");
    shown = false;
}

} // namespace vt::render
