// kvtool's command registry: each command family's file registers its
// commands with a static kvCommand; main dispatches on the first argument.
#ifndef KVTOOL_COMMAND_H
#define KVTOOL_COMMAND_H

#include <string>
#include <vector>

typedef int (*kvCommandFn)(const std::vector<std::string>& args);

struct kvCommand {
    const char* name;
    const char* usage;
    kvCommandFn run;
    kvCommand(const char* name, const char* usage, kvCommandFn run);
};

// Prints "kvtool: message" on stderr and answers 1.
int kvFail(const std::string& message);
// Prints the command's usage on stderr and answers 1.
int kvUsage(const char* name);

#endif
