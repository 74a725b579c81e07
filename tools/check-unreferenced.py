#!/usr/bin/python3
"""The unreferenced-function check.

Relinks every program of the build trees it is given (kavrin, the tools,
the test programs, the benchmarks, the fuzz targets) with unused-section
removal and lists the functions of the libraries' code (the objects of the
kv_* libraries and kavrin's entry) that no link of any tree keeps:
functions nothing calls, classes nothing constructs. The trees must be
compiled with -ffunction-sections -fdata-sections (the top CMakeLists.txt
asks for it), so that each function stands in a section of its own.

An optimised tree inlines a function into its callers and then drops the
copy nothing calls any more, so the verdict comes from an unoptimised tree
(build/asan); the optimised x86-64 tree adds the benchmarks and the fuzz
tree the fuzz targets, which the unoptimised tree does not build. All trees
must be x86-64 ones (their functions are matched by name).

Inline functions and template instances sit in COMDAT groups: they are
emitted only where something uses them, and are left out of the list (a
dead caller's inline helper goes with the caller), as are lambdas (they go
with the function they stand in).

It fails when a function is unreferenced and not in the allow-list
(tools/unreferenced-allow.txt), when an entry there has no reason, and when
an entry names a function that is no longer unreferenced (the list stays
what it says). An entry is one line:

    src/folder/file.cpp: DemangledName(args) # why it stays

--list prints every unreferenced function, allowed or not, and the
functions that only test programs and benchmarks keep (for a review; these
do not fail the check). --self-test plants a dead function, a class nothing
constructs, an inline and a template helper and a live function into
kavrin's link in one tree and checks that exactly the dead ones are found,
that they fail the check and that the allow-list rules hold.
"""
import concurrent.futures
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ALLOW_LIST = os.path.join(TOP, "tools", "unreferenced-allow.txt")
# The links whose use makes a function part of the program.
PROGRAMS = {"kavrin", "kvtool", "kvfontgen"}
# Suffixes the compiler gives the parts and clones of one function.
CLONE = re.compile(r"\.(cold|part\.\d+|isra\.\d+|constprop\.\d+|lto_priv\.\d+)(?=\.|$)")
REMOVED = re.compile(r"removing unused section '([^']+)' in file '([^']+)'")
MEMBER = re.compile(r"^(.*\.a)\((.*)\)$")
# How a twice-given --trace names an archive member it loads.
TRACED = re.compile(r"^\((.*\.a)\)(.*)$")


THUNK = re.compile(r"^(non-)?virtual thunk to ")
OPERATOR_LESS = re.compile(r"operator<(<=|<|=)?")


def is_template_instance(name):
    """Whether a demangled name is an instance of a function or class template."""
    head = OPERATOR_LESS.sub("operator", name.replace("(anonymous namespace)", "{anon}")).split("(")[0]
    return "<" in head


def is_lambda(name):
    return "{lambda(" in name


def usage():
    return "usage: check-unreferenced.py [--list] BUILD_TREE... | --self-test BUILD_TREE | --help"


def links(tree):
    """(name, folder, words) of every program a link.txt below the tree makes."""
    found = []
    for folder, dirs, files in os.walk(tree):
        dirs[:] = [d for d in dirs if d != "googletest"]
        if "link.txt" not in files or not folder.endswith(".dir"):
            continue
        words = shlex.split(open(os.path.join(folder, "link.txt")).read().split("\n")[0])
        if not words or os.path.basename(words[0]) in ("ar", "llvm-ar", "ranlib") or "-o" not in words:
            continue
        cwd = os.path.dirname(os.path.dirname(folder))
        out = words[words.index("-o") + 1]
        found.append((os.path.basename(out), cwd, words))
    return sorted(found)


def object_key(cwd, text):
    """The key of an input file as a link names it: (archive, member) or (object, "")."""
    m = MEMBER.match(text)
    if m:
        return (os.path.realpath(os.path.join(cwd, m.group(1))), m.group(2))
    return (os.path.realpath(os.path.join(cwd, text)), "")


def relink(name, cwd, words, extra, work):
    """What one link loads and what it drops: (loaded keys, {key: removed sections})."""
    out = os.path.join(work, name)
    i = words.index("-o")
    cmd = words[:i] + ["-o", out] + words[i + 2:] + extra + [
        "-Wl,--gc-sections", "-Wl,--print-gc-sections", "-Wl,--trace", "-Wl,--trace"]
    r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit("check-unreferenced: relinking %s failed:\n%s" % (name, r.stderr[-4000:]))
    loaded, removed = set(), {}
    for line in (r.stdout + "\n" + r.stderr).splitlines():
        m = REMOVED.search(line)
        if m:
            removed.setdefault(object_key(cwd, m.group(2)), set()).add(m.group(1))
            continue
        line = line.strip()
        m = TRACED.match(line)
        if m:
            loaded.add(object_key(cwd, "%s(%s)" % (m.group(1), m.group(2))))
        elif line.endswith(".o"):
            loaded.add(object_key(cwd, line))
    try:
        os.unlink(out)
    except OSError:
        pass
    return loaded, removed


def library_objects(tree):
    """{key: source path below the top} for the libraries' code of the tree."""
    objects = {}
    for lib in sorted(os.listdir(tree)):
        if not (lib.startswith("libkv_") and lib.endswith(".a")):
            continue
        archive = os.path.realpath(os.path.join(tree, lib))
        odir = os.path.join(tree, "CMakeFiles", lib[3:-2] + ".dir")
        where = {}
        for folder, _, files in os.walk(odir):
            for f in files:
                if f.endswith(".o"):
                    where[f] = os.path.relpath(os.path.join(folder, f), odir)[:-2]
        members = subprocess.run(["ar", "t", archive], capture_output=True, text=True, check=True).stdout.split()
        for m in members:
            objects[(archive, m)] = where.get(m, m[:-2])
    main = os.path.join(tree, "CMakeFiles", "kavrin.dir", "src", "app", "main.cpp.o")
    if os.path.isfile(main):
        objects[(os.path.realpath(main), "")] = "src/app/main.cpp"
    return objects


def functions_of(path):
    """{(member, base symbol): sections} of the strong functions outside COMDAT groups in an object or archive."""
    text = subprocess.run(["readelf", "-W", "-S", "-s", path], capture_output=True, text=True, check=True).stdout
    result = {}
    member = ""
    sections = {}
    for line in text.splitlines():
        m = re.match(r"^File: (.*)$", line)
        if m:
            inner = MEMBER.match(m.group(1))
            member = inner.group(2) if inner else ""
            sections = {}
            continue
        m = re.match(r"^\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+\S+\s+\S+\s+\S+\s+\S+\s*([A-Za-z]*)\s+\d+\s+\d+\s+\d+\s*$", line)
        if m:
            sections[m.group(1)] = (m.group(2), "G" in m.group(3))
            continue
        m = re.match(r"^\s*\d+:\s+\S+\s+\d+\s+FUNC\s+(LOCAL|GLOBAL)\s+\S+\s+(\d+)\s+(\S+)\s*$", line)
        if m and m.group(2) in sections:
            section, grouped = sections[m.group(2)]
            if grouped or not section.startswith(".text"):
                continue
            base = CLONE.sub("", m.group(3))
            result.setdefault((member, base), set()).add(section)
    return result


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return dict(zip(names, out.split("\n")))


class Analysis:
    """The libraries' functions and which links keep them."""

    def __init__(self, tree):
        self.tree = os.path.realpath(tree)
        self.objects = library_objects(self.tree)
        if not self.objects:
            raise SystemExit("check-unreferenced: no libkv_*.a in %s (build the tree first)" % tree)
        self.functions = {}  # (key, base) -> sections
        for path in sorted({k[0] for k in self.objects}):
            for (member, base), secs in functions_of(path).items():
                key = (path, member)
                if key in self.objects:
                    self.functions[(key, base)] = secs
        if not any(s.startswith(".text.") for secs in self.functions.values() for s in secs):
            raise SystemExit("check-unreferenced: %s is not compiled with -ffunction-sections" % tree)
        self.links = links(self.tree)
        self.results = {}

    def add_object(self, path, source):
        """Counts one more object (the self-test's plant) as the libraries' code."""
        key = (os.path.realpath(path), "")
        self.objects[key] = source
        for (_, base), secs in functions_of(path).items():
            self.functions[(key, base)] = secs

    def run(self, only=None, extra=None, jobs=None):
        extra = extra or {}
        todo = [l for l in self.links if only is None or l[0] in only]
        work = tempfile.mkdtemp(prefix="check-unreferenced.")
        try:
            with concurrent.futures.ThreadPoolExecutor(max_workers=jobs or max(1, (os.cpu_count() or 2) // 2)) as pool:
                futures = {name: pool.submit(relink, name, cwd, words, extra.get(name, []), work)
                           for name, cwd, words in todo}
                for name, f in futures.items():
                    self.results[name] = f.result()
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def kept_by(self, names):
        kept = set()
        for name in names:
            loaded, removed = self.results[name]
            for (key, base), secs in self.functions.items():
                if key in loaded and not secs <= removed.get(key, set()):
                    kept.add((key, base))
        return kept

    def verdicts(self):
        """({'source: name': (kept by any link, kept by a product program)}).

        The variants of one function (complete and base constructors and
        destructors, the deleting destructor, thunks) count as one: it is
        referenced when any of them is kept. Template instances and lambdas
        are left out.
        """
        every = self.kept_by(self.results)
        program = self.kept_by([n for n in self.results if n in PROGRAMS])
        names = demangle(sorted({base for _, base in self.functions}))
        groups = {}
        for key, base in self.functions:
            name = THUNK.sub("", names.get(base, base))
            if not is_template_instance(name) and not is_lambda(name):
                groups.setdefault("%s: %s" % (self.objects[key], name), set()).add((key, base))
        return {g: (bool(members & every), bool(members & program)) for g, members in groups.items()}

    def report(self):
        return report([self.verdicts()])


def report(verdicts):
    """(unreferenced, kept only by tests and benchmarks) over the trees' verdicts:
    sorted 'source: name' lines; a function one tree keeps is referenced."""
    kept, in_program = {}, {}
    for v in verdicts:
        for g, (any_link, program) in v.items():
            kept[g] = kept.get(g, False) or any_link
            in_program[g] = in_program.get(g, False) or program
    unreferenced = sorted(g for g in kept if not kept[g])
    test_only = sorted(g for g in kept if kept[g] and not in_program[g])
    return unreferenced, test_only


def read_allow_list(path):
    """({entry: reason}, problems)."""
    allowed, problems = {}, []
    if not os.path.isfile(path):
        return allowed, problems
    for n, raw in enumerate(open(path), 1):
        line = raw.rstrip("\n")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        entry, sep, reason = line.partition(" # ")
        entry = entry.strip()
        if not sep or not reason.strip():
            problems.append("%s:%d: %s has no reason" % (os.path.basename(path), n, entry))
        elif ": " not in entry:
            problems.append("%s:%d: %r is not 'source: function'" % (os.path.basename(path), n, entry))
        allowed[entry] = reason.strip()
    return allowed, problems


def judge(unreferenced, allowed, problems, known=None):
    """The check's complaints for what was found and the allow-list.

    An entry for a function that is called now fails; with known (every
    function the trees hold) given, an entry for a function that no longer
    exists only earns a note (gone), so that a branch that deletes an
    allowed function lands without touching the list."""
    problems = list(problems)
    for u in unreferenced:
        if u not in allowed:
            problems.append("nothing calls %s (delete it, or allow it in tools/unreferenced-allow.txt with a reason)" % u)
    for a in sorted(allowed):
        if a not in unreferenced and (known is None or a in known):
            problems.append("the allow-list names %s, which is referenced now (drop its line)" % a)
    return problems


def gone(allowed, known):
    return sorted(a for a in allowed if a not in known)


PLANT = r"""
// A dead function with an inline and a template helper, a class nothing
// constructs, and a live function a static initializer calls.
inline int PlantedInline(int v) { return v * 3 + 1; }
template <class T> T PlantedTwice(T v) { return v + v; }
int PlantedDead(int v) { return PlantedTwice(PlantedInline(v)); }
struct sPlantedUnbuilt {
    virtual ~sPlantedUnbuilt();
    virtual int Value();
};
sPlantedUnbuilt::~sPlantedUnbuilt() {}
int sPlantedUnbuilt::Value() { return 7; }
int PlantedLive(int v) { return PlantedInline(v) - 1; }
static volatile int g_plantedSeed = 2;
int g_plantedLive = PlantedLive(g_plantedSeed);
"""


def self_test(tree):
    a = Analysis(tree)
    a.run(only={"kavrin"})
    before, _ = a.report()
    failures = []
    work = tempfile.mkdtemp(prefix="check-unreferenced-plant.")
    try:
        src = os.path.join(work, "planted.cpp")
        obj = os.path.join(work, "planted.o")
        open(src, "w").write(PLANT)
        cxx = next(words[0] for name, _, words in a.links if name == "kavrin")
        # Unoptimised, as the tree that judges: PlantedLive stays a call.
        subprocess.run([cxx, "-O0", "-ffunction-sections", "-fdata-sections", "-c", src, "-o", obj], check=True)
        a.add_object(obj, "src/planted.cpp")
        a.run(only={"kavrin"}, extra={"kavrin": [obj]})
        after, _ = a.report()
        new = sorted(set(after) - set(before))
        wanted = ["src/planted.cpp: PlantedDead(int)",
                  "src/planted.cpp: sPlantedUnbuilt::Value()",
                  "src/planted.cpp: sPlantedUnbuilt::~sPlantedUnbuilt()"]
        if new != wanted:
            failures.append("planted: wanted exactly %r, found %r" % (wanted, new))
        # The rules, on what the plant adds to what the tree had.
        known = {b: "there before the plant" for b in before}
        complaints = judge(after, known, [])
        if not any("nothing calls src/planted.cpp: PlantedDead(int)" in c for c in complaints):
            failures.append("the planted dead function does not fail the check")
        with_plant = dict(known, **{w: "planted" for w in wanted})
        if judge(after, with_plant, []):
            failures.append("allowing the planted functions does not make the check pass")
        stale = dict(with_plant, **{"src/planted.cpp: PlantedLive(int)": "planted"})
        if not any("PlantedLive(int), which is referenced now" in c for c in judge(after, stale, [])):
            failures.append("an entry for a referenced function does not fail the check")
        known_now = set(a.verdicts())
        vanished = dict(with_plant, **{"src/planted.cpp: PlantedGone(int)": "planted"})
        if judge(after, vanished, [], known_now) or gone(vanished, known_now) != ["src/planted.cpp: PlantedGone(int)"]:
            failures.append("an entry for a function that is gone is not a note alone")
        listed = os.path.join(work, "allow.txt")
        open(listed, "w").write("src/planted.cpp: PlantedDead(int)\nsrc/planted.cpp: PlantedDead(int) #  \n"
                                "PlantedDead(int) # no source\n")
        if len(read_allow_list(listed)[1]) != 3:
            failures.append("allow-list entries without a reason or a source are not refused")
        if read_allow_list(ALLOW_LIST)[1]:
            failures.append("tools/unreferenced-allow.txt: " + "; ".join(read_allow_list(ALLOW_LIST)[1]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("check-unreferenced self-test: " + f, file=sys.stderr)
    print("check-unreferenced self-test: %s" % ("planted functions found, allow-list rules hold" if not failures else "FAILED"))
    return 1 if failures else 0


def main(argv):
    args = argv[1:]
    if args[:1] in (["--help"], ["-h"]):
        print(usage() + "\n\n" + __doc__.strip())
        return 0
    if len(args) == 2 and args[0] == "--self-test":
        return self_test(args[1])
    listing = args[:1] == ["--list"]
    if listing:
        args = args[1:]
    if not args or any(a.startswith("-") for a in args):
        print(usage(), file=sys.stderr)
        return 2
    verdicts = []
    for tree in args:
        a = Analysis(tree)
        a.run()
        verdicts.append(a.verdicts())
    unreferenced, test_only = report(verdicts)
    known = set().union(*verdicts)
    allowed, problems = read_allow_list(ALLOW_LIST)
    if listing:
        print("== unreferenced (%d)" % len(unreferenced))
        for u in unreferenced:
            print(("   %s   [allowed: %s]" % (u, allowed[u])) if u in allowed else "   " + u)
        print("== kept only by tests and benchmarks (%d)" % len(test_only))
        for t in test_only:
            print("   " + t)
        return 0
    problems = judge(unreferenced, allowed, problems, known)
    for g in gone(allowed, known):
        print("check-unreferenced: note: the allow-list names %s, which is gone (drop its line)" % g)
    for p in problems:
        print("check-unreferenced: " + p, file=sys.stderr)
    if problems:
        return 1
    print("check-unreferenced: every function of the libraries is called (%d allowed)" % len(allowed))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
