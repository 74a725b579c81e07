// kvtool ui clip: the clipboard between this program and others.
// "ui clip set TEXT" offers TEXT as CLIPBOARD until Escape or close and
// prints "owner" once it owns the selection; "ui clip get" prints the
// clipboard's bytes and nothing else (exit 1 without text).
#include "ui.h"

#include "command.h"
#include "gui/x/runapp.h"

#include <cstdio>

int RunUiClip(const std::vector<std::string>& args)
{
    if (args.size() == 3 && args[1] == "set") {
        cUiProbe* probe = new cUiProbe;
        std::string text = args[2];
        probe->onCreated = [text](cUiProbe* p) {
            if (p->SetClipboardText(text.c_str(), -1))
                UiLog("owner");
            else
                UiLog("not owner");
        };
        return RunUiForm(probe, "kvtool clip", 200, 60, false);
    }
    if (args.size() == 2 && args[1] == "get") {
        cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
        if (!maker)
            return kvFail("cannot open the X display");
        _typebuf<u8> bytes;
        bool got = false;
        cChildElement* reader = new cUiProbe;
        static_cast<cUiProbe*>(reader)->quiet = true;
        static_cast<cUiProbe*>(reader)->onCreated = [&](cUiProbe* p) {
            cWindowRequestTarget* t = p->GetWindowTarget();
            got = t && t->GetClipboardText(bytes);
            p->EndModal(0);
        };
        maker->RunModalForm("kvtool clip", 1, 1, reader, nullptr, false);
        maker->ReleaseWindow(nullptr);
        delete maker;
        if (!got || bytes.count == 0)
            return kvFail("no text on the clipboard");
        fwrite(bytes.data, 1, (size_t)bytes.count, stdout);
        fflush(stdout);
        return 0;
    }
    return kvUsage("ui");
}
