// kvtool: the shell face of the libraries, for scripting them and comparing
// them with outside tools. Exit 0 on success, 1 with a message on failure.
#include "command.h"

#include <cstdio>
#include <cstring>
#include <map>

// The map is a local static so that it exists at the first registration, whichever file's command
// object is constructed first. Being ordered, it also lists the commands alphabetically.
static std::map<std::string, const kvCommand*>& Registry()
{
    static std::map<std::string, const kvCommand*> commands;
    return commands;
}

// The registry keeps a pointer to this object, so a command must live as long as the program; the
// commands are globals for that reason. A second command of the same name would replace the first.
kvCommand::kvCommand(const char* n, const char* u, kvCommandFn r) : name(n), usage(u), run(r)
{
    Registry()[n] = this;
}

int kvFail(const std::string& message)
{
    fprintf(stderr, "kvtool: %s\n", message.c_str());
    return 1;
}

// Returns 1 so that a command can end with "return kvUsage(...)".
int kvUsage(const char* name)
{
    auto it = Registry().find(name);
    if (it != Registry().end())
        fprintf(stderr, "usage: kvtool %s\n", it->second->usage);
    return 1;
}

static void PrintAll()
{
    fprintf(stderr, "usage: kvtool COMMAND ARGS...\n");
    for (auto& c : Registry())
        fprintf(stderr, "  kvtool %s\n", c.second->usage);
}

int main(int argc, char** argv)
{
    // Asking for help is a success and gives 0; calling without a command prints the same text but
    // gives 1.
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "help")) {
        PrintAll();
        return argc < 2 ? 1 : 0;
    }
    auto it = Registry().find(argv[1]);
    if (it == Registry().end()) {
        PrintAll();
        return kvFail(std::string("unknown command: ") + argv[1]);
    }
    // The command sees only what follows its own name, so its args[0] is argv[2].
    std::vector<std::string> args(argv + 2, argv + argc);
    try {
        return it->second->run(args);
    } catch (...) {
        return kvFail("the command failed with an exception");
    }
}
