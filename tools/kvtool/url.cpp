// kvtool url: the web-address rules of the desktop opener.
//   url check URL...   per address "ok URL" or "refused URL"
#include "command.h"

#include "base/desktopopen.h"

#include <cstdio>

namespace {

int RunUrl(const std::vector<std::string>& args)
{
    if (args.size() < 2 || args[0] != "check")
        return kvUsage("url");
    for (size_t i = 1; i < args.size(); ++i)
        printf("%s %s\n", IsOpenableUrl(args[i].c_str()) ? "ok" : "refused", args[i].c_str());
    return 0;
}

kvCommand urlCommand("url", "url check URL...", RunUrl);

} // namespace
