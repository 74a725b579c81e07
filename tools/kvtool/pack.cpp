// kvtool pack: builds a language pack from its readable source folder (see
// resources/lang/README.md) with the program's own writer, and lists the
// texts of a pack file.
#include "command.h"

#include "gui/lang/langpack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// A pack as read from its source folder: the header values and, for each table name, the texts by
// index. The ordered maps make the tables and entries come out in the same order on each build.
struct sPackSource {
    std::string code, name, tag;
    std::map<std::string, std::map<int, std::string>> tables;
};

bool Unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i == in.size())
            return false;
        switch (in[i]) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return false;
        }
    }
    return true;
}

// The reverse of Unescape. With newlines and tabs escaped, a text stays on one line of the dump
// and cannot be mistaken for a column break.
std::string Escape(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += *p;
        }
    }
    return out;
}

// Reads the .txt files of the folder as one continuous source, line by line. Stops at the first
// bad line, with its path and line number in "error"; "pack" is then only partly filled and must
// not be used.
bool ReadSource(const std::string& dir, sPackSource& pack, std::string& error)
{
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0)
                files.push_back(n);
        }
        closedir(d);
    } else {
        error = dir + ": not a folder";
        return false;
    }
    if (files.empty()) {
        error = dir + ": no .txt source";
        return false;
    }
    // readdir gives no fixed order. Sorting matters because the current table carries over from
    // one file to the next, and a later code, name or tag line replaces an earlier one.
    std::sort(files.begin(), files.end());
    // The table that entry lines go into. It points into pack.tables, which is sound because
    // adding elements to a std::map does not move the existing ones.
    std::map<int, std::string>* table = nullptr;
    for (const std::string& f : files) {
        const std::string path = dir + "/" + f;
        std::ifstream in(path, std::ios::binary);
        std::string line;
        int no = 0;
        while (std::getline(in, line)) {
            ++no;
            const std::string where = path + ":" + std::to_string(no) + ": ";
            if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            const size_t sp = line.find(' ');
            const std::string head = line.substr(0, sp);
            // Only the first space separates, so "12  abc" gives the text " abc" with its leading
            // space kept. A line without a space has an empty rest, which makes an entry with an
            // empty text.
            const std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
            if (head == "code") {
                if (rest.size() != 3) {
                    error = where + "a code is three characters";
                    return false;
                }
                pack.code = rest;
            } else if (head == "name") {
                if (rest.size() > 255) {
                    error = where + "name longer than 255 bytes";
                    return false;
                }
                pack.name = rest;
            } else if (head == "tag") {
                if (rest.empty() || rest.size() > 8) {
                    error = where + "a tag is 1 to 8 characters";
                    return false;
                }
                pack.tag = rest;
            } else if (head == "table") {
                if (rest.empty()) {
                    error = where + "table without a name";
                    return false;
                }
                // Naming a table again reopens it, so its entries may be spread over several
                // places or files.
                table = &pack.tables[rest];
            } else if (!head.empty() && head.find_first_not_of("0123456789") == std::string::npos) {
                if (!table) {
                    error = where + "entry before any table";
                    return false;
                }
                // More than five digits are turned into an out-of-range value without being
                // parsed, which rules out an overflow in strtol. Leading zeros count as digits:
                // "00012" is 12, but "000012" is refused.
                const long index = head.size() > 5 ? 0x10000 : strtol(head.c_str(), nullptr, 10);
                if (index > 0xFFFE) {
                    error = where + "index out of range";
                    return false;
                }
                std::string text;
                if (!Unescape(rest, text)) {
                    error = where + "bad escape";
                    return false;
                }
                if (text.size() >= 0xFFFF || text.find('\0') != std::string::npos) {
                    error = where + "text too long or holding NUL";
                    return false;
                }
                // emplace does not overwrite an existing entry, so a repeated index in a table is
                // noticed here instead of quietly replacing the first text.
                if (!table->emplace((int)index, text).second) {
                    error = where + "entry given twice";
                    return false;
                }
            } else {
                error = where + "unknown line";
                return false;
            }
        }
    }
    // The name may be left out; code and tag may not.
    if (pack.code.empty() || pack.tag.empty()) {
        error = dir + ": code and tag are required";
        return false;
    }
    if (pack.tables.empty()) {
        error = dir + ": no table";
        return false;
    }
    for (auto& t : pack.tables)
        if (t.second.empty()) {
            error = dir + ": table " + t.first + " is empty";
            return false;
        }
    return true;
}

// Each source table is copied into an index tree, turned into a string array, serialized and
// merged into the store under its name. The output file is written only after every table has gone
// through.
int Build(const std::string& dir, const std::string& out)
{
    sPackSource src;
    std::string error;
    if (!ReadSource(dir, src, error))
        return kvFail(error);
    sStringStore store;
    for (auto& t : src.tables) {
        _avltree<i32, sAvlIdTextTag> entries;
        for (auto& e : t.second) {
            _guardchar<char>* text = entries.FindOrInsert(e.first);
            if (!text)
                return kvFail("out of memory");
            text->Assign(e.second.c_str());
        }
        sStringArray array;
        _typebuf<u8> bytes;
        if (!array.FromIndexMap(entries) || !array.Serialize(bytes) ||
            !store.MergeTable(t.first.c_str(), bytes.data, (i32)bytes.count))
            return kvFail("table " + t.first + " cannot be stored");
    }
    // ReadSource accepts only a code of exactly three bytes and insists on having one, so this
    // copy stays within the string.
    memcpy(store.code, src.code.data(), 3);
    store.name.Assign(src.name.c_str());
    if (!WriteLangContainerFile(src.tag.c_str(), out.c_str(), &store))
        return kvFail("cannot write " + out);
    return 0;
}

int Dump(const std::string& path)
{
    sStringStore store;
    if (!LoadLangContainerFile(path.c_str(), &store))
        return kvFail(path + ": " + ThreadRefusal().Text());
    for (auto* n = store.tables.First(); n; n = tStringTables::Next(n)) {
        _typebuf<u8> key;
        n->key.ToBytes(key);
        // The key's bytes may or may not end in a 0, so the length is limited by both the first 0
        // and the byte count.
        const std::string name((const char*)key.data, strnlen((const char*)key.data, (size_t)key.count));
        for (i64 i = 0; i < n->value.count; ++i)
            if (const char* text = n->value.Get(i))
                printf("%s\t%lld\t%s\n", name.c_str(), (long long)i, Escape(text).c_str());
    }
    return 0;
}

int RunPack(const std::vector<std::string>& args)
{
    if (args.size() == 3 && args[0] == "build")
        return Build(args[1], args[2]);
    if (args.size() == 2 && args[0] == "dump")
        return Dump(args[1]);
    return kvUsage("pack");
}

kvCommand packCommand("pack", "pack build SRC_DIR OUT | pack dump FILE", RunPack);

} // namespace
