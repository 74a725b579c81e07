#!/usr/bin/python3
"""The library graph check.

Reads the libraries from CMakeLists.txt (kv_library calls, in the order of
building) and the folders that are libraries of their own from
cmake/KvTargets.cmake, then fails when

- a library names (DEPS) one that is built after it;
- a library other than the X layer (gui_x) links X11;
- a source or header of a library includes a header of a library that is
  neither itself nor one it depends on (directly or through others), or an
  X11 header without standing on the X layer;
- the package library, which kavrin make runs on, depends on the X layer or
  anything built on it (the widgets, the document viewer);
- a kvtool source outside its window commands reaches, through the headers
  it includes, a header of the X layer or above, or an X11 header.

With build trees as arguments it also reads what was linked: the link line
and the NEEDED entries of test_package (the package library and all below
it) must not name X11.

--self-test copies the tree, plants one fault of each kind in a copy and
checks that each is found (and that the copy without one passes).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# kvtool's window commands: only these sources may use the X layer and the
# layers built on it.
KVTOOL_WINDOW_SOURCES = {"ui.cpp", "uiclip.cpp", "uicanvas.cpp", "uiwidgets.cpp", "uicontrols.cpp", "uidoc.cpp", "uibars.cpp",
                         "uiviews.cpp", "uichoose.cpp", "uipropsheet.cpp", "uiapp.cpp"}

# The X layer; it and every library that depends on it are window layers,
# but for the application library at the top, which holds the program's
# verbs and settings as well as its windows: a file that includes one of
# its headers is judged by what that header includes in turn.
X_LAYER = "gui_x"
TOP = "app"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


class Graph:
    def __init__(self, root):
        self.root = root
        self.order = []  # library names in the order of building
        self.dirs = {}  # name -> folder below src
        self.deps = {}  # name -> declared DEPS
        self.libs = {}  # name -> LIBS words
        self.programs = {}  # src-relative source -> (libraries it links, links X11 itself)
        self.problems = []
        self.read_cmake()
        self.closure = {n: self.close(n) for n in self.order}
        self.window = {n for n in self.order if n != TOP and (n == X_LAYER or X_LAYER in self.closure[n])}
        self.on_x = {n for n in self.order if n == X_LAYER or X_LAYER in self.closure[n]}

    def read_cmake(self):
        text = open(os.path.join(self.root, "CMakeLists.txt")).read()
        text = re.sub(r"#[^\n]*", "", text)
        for m in re.finditer(r"\bkv_library\(\s*(\w+)([^)]*)\)", text):
            name, words = m.group(1), m.group(2).split()
            args = {"DIR": [], "DEPS": [], "LIBS": [], "EXCLUDE": []}
            key = None
            for w in words:
                if w in args:
                    key = w
                elif key:
                    args[key].append(w)
            if name in self.dirs:
                self.problems.append("library %s is declared twice" % name)
                continue
            self.order.append(name)
            self.dirs[name] = args["DIR"][0] if args["DIR"] else name
            self.deps[name] = args["DEPS"]
            self.libs[name] = args["LIBS"]
        # Programs built from a file below src/ (kavrin's entry): judged by
        # what they link.
        for m in re.finditer(r"\badd_executable\(\s*(\w+)\s+src/(\S+)\s*\)", text):
            prog, source = m.group(1), m.group(2)
            links = []
            for t in re.finditer(r"\btarget_link_libraries\(\s*%s\b([^)]*)\)" % prog, text):
                links += t.group(1).split()
            kv = [w[3:] for w in links if w.startswith("kv_")]
            self.programs[source] = (kv, any("X11" in w for w in links))
        for name in self.order:
            at = self.order.index(name)
            for d in self.deps[name]:
                if d not in self.dirs:
                    self.problems.append("library %s depends on %s, which is no library" % (name, d))
                elif self.order.index(d) > at:
                    self.problems.append("library %s depends on %s, which is built after it" % (name, d))
            if any("X11" in w for w in self.libs[name]) and name != X_LAYER:
                self.problems.append("library %s links X11; only the X layer (%s) does" % (name, X_LAYER))

    def close(self, name):
        seen, todo = set(), list(self.deps.get(name, []))
        while todo:
            d = todo.pop()
            if d in seen or d not in self.deps:
                continue
            seen.add(d)
            todo.extend(self.deps[d])
        return seen

    def library_of(self, rel):
        """The library of a path below src/ (the longest folder that is one)."""
        folder = os.path.dirname(rel)
        best = None
        for name, d in self.dirs.items():
            if folder == d or folder.startswith(d + "/"):
                if best is None or len(d) > len(self.dirs[best]):
                    best = name
        return best

    def resolve(self, including, name):
        """The file a quoted include names: beside the including file, else below src/."""
        for base in (os.path.dirname(including), os.path.join(self.root, "src")):
            path = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(path):
                return path
        return None

    def includes(self, path):
        """(resolved path or None, is X11) for each include of a file."""
        try:
            text = open(path, errors="replace").read()
        except OSError:
            return []
        out = []
        for kind, name in INCLUDE.findall(text):
            if kind == "<":
                if name.startswith("X11/"):
                    out.append((None, True))
            else:
                out.append((self.resolve(path, name), False))
        return out

    def src_rel(self, path):
        src = os.path.join(self.root, "src") + os.sep
        return path[len(src):] if path.startswith(src) else None


def source_files(top):
    for folder, _, files in os.walk(top):
        for f in sorted(files):
            if f.endswith((".cpp", ".h", ".inc")) or "." not in f:
                yield os.path.join(folder, f)


def check_sources(g):
    problems = []
    src = os.path.join(g.root, "src")
    for path in source_files(src):
        rel = g.src_rel(path)
        lib = g.library_of(rel)
        if lib is None:
            problems.append("src/%s belongs to no library" % rel)
            continue
        allowed = g.closure[lib] | {lib}
        on_x = lib in g.on_x
        if rel in g.programs:
            kv, links_x11 = g.programs[rel]
            allowed = set(kv)
            for k in kv:
                allowed |= g.closure.get(k, set())
            on_x = links_x11 or bool(allowed & g.on_x)
        for target, x11 in g.includes(path):
            if x11:
                if not on_x:
                    problems.append("src/%s (%s) includes an X11 header but does not stand on the X layer" % (rel, lib))
                continue
            trel = g.src_rel(target) if target else None
            if trel is None:
                continue
            tlib = g.library_of(trel)
            if tlib is None or tlib in allowed:
                continue
            later = g.order.index(tlib) > g.order.index(lib)
            problems.append("src/%s (%s) includes src/%s of %s, %s" % (
                rel, lib, trel, tlib, "which is built after it" if later else "which it does not depend on"))
    return problems


def check_package(g):
    problems = []
    if "package" not in g.dirs:
        return ["no package library"]
    for d in sorted(g.closure["package"] & g.window):
        problems.append("the package library (kavrin make's path) depends on %s, a window layer" % d)
    return problems


def check_kvtool(g):
    problems = []
    folder = os.path.join(g.root, "tools", "kvtool")
    if not os.path.isdir(folder):
        return problems
    for f in sorted(os.listdir(folder)):
        if not f.endswith(".cpp") or f in KVTOOL_WINDOW_SOURCES:
            continue
        seen, todo = set(), [os.path.join(folder, f)]
        while todo:
            path = todo.pop()
            if path in seen:
                continue
            seen.add(path)
            for target, x11 in g.includes(path):
                if x11:
                    problems.append("tools/kvtool/%s reaches an X11 header (through %s)" % (f, os.path.relpath(path, g.root)))
                    continue
                if not target:
                    continue
                rel = g.src_rel(target)
                lib = g.library_of(rel) if rel else None
                if lib in g.window:
                    problems.append("tools/kvtool/%s reaches src/%s of %s, a window layer" % (f, rel, lib))
                    continue
                todo.append(target)
    return sorted(set(problems))


def needed(path):
    try:
        out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
    except OSError:
        return None
    return re.findall(r"\(NEEDED\).*\[(.*)\]", out)


def check_built(tree):
    problems = []
    for folder, prog in [("tests", "test_package")]:
        link = os.path.join(tree, folder, "CMakeFiles", prog + ".dir", "link.txt")
        binary = os.path.join(tree, folder, prog)
        if not os.path.isfile(binary):
            problems.append("%s: %s/%s is not built" % (tree, folder, prog))
            continue
        if os.path.isfile(link) and re.search(r"X11", open(link).read()):
            problems.append("%s: the link line of %s names X11" % (tree, prog))
        libs = needed(binary)
        if libs is None:
            problems.append("%s: readelf cannot read %s" % (tree, binary))
        elif any("X11" in n for n in libs):
            problems.append("%s: %s needs %s" % (tree, prog, ", ".join(n for n in libs if "X11" in n)))
    return problems


def run(root, trees):
    g = Graph(root)
    problems = g.problems + check_sources(g) + check_package(g) + check_kvtool(g)
    for t in trees:
        problems += check_built(t)
    return problems


def self_test(root):
    """Each planted fault must be found, with its words; the copy without one passes."""
    work = tempfile.mkdtemp(prefix="check-layers.")
    try:
        clean = os.path.join(work, "clean")
        os.makedirs(os.path.join(clean, "tools"))
        shutil.copy(os.path.join(root, "CMakeLists.txt"), clean)
        shutil.copytree(os.path.join(root, "cmake"), os.path.join(clean, "cmake"))
        shutil.copytree(os.path.join(root, "src"), os.path.join(clean, "src"))
        shutil.copytree(os.path.join(root, "tools", "kvtool"), os.path.join(clean, "tools", "kvtool"))

        def append(rel, text):
            def plant(top):
                path = os.path.join(top, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "a") as f:
                    f.write(text)
            return plant

        def cmake(old, new):
            def plant(top):
                path = os.path.join(top, "CMakeLists.txt")
                text = open(path).read()
                if old not in text:
                    raise SystemExit("self-test: CMakeLists.txt no longer holds %r" % old)
                open(path, "w").write(text.replace(old, new, 1))
            return plant

        def both(*plants):
            def plant(top):
                for p in plants:
                    p(top)
            return plant

        cases = [
            ("an upward include", append("src/fonts/planted.cpp", '#include "gui/lang/langpack.h"\n'),
             "src/fonts/planted.cpp (fonts) includes src/gui/lang/langpack.h of gui, which is built after it"),
            ("the X layer reaching for the element the widgets declare",
             append("src/gui/x/planted.cpp", '#include "widgets/element.h"\n'),
             "src/gui/x/planted.cpp (gui_x) includes src/widgets/element.h of widgets, which is built after it"),
            ("an include of a library not depended on",
             append("src/pictures/planted.cpp", '#include "fonts/fontbytes.h"\n'),
             "includes src/fonts/fontbytes.h of fonts, which it does not depend on"),
            ("an upward dependency", cmake("kv_library(raster   DEPS base)", "kv_library(raster   DEPS fonts base)"),
             "library raster depends on fonts, which is built after it"),
            ("X11 linked outside the X layer",
             cmake("kv_library(gui      DEPS fonts pictures raster base)",
                   "kv_library(gui      DEPS fonts pictures raster base LIBS ${X11_LIBRARIES})"),
             "library gui links X11"),
            ("an X11 header in the package library", append("src/package/planted.cpp", "#include <X11/Xlib.h>\n"),
             "src/package/planted.cpp (package) includes an X11 header"),
            ("the package library on the widgets",
             cmake("kv_library(documents DEPS gui", "kv_library(documents DEPS widgets gui"),
             "the package library (kavrin make's path) depends on widgets"),
            ("a kvtool command reaching the X layer through a header",
             both(append("src/gui/x/planted.h", "#include <X11/Xlib.h>\n"),
                  append("tools/kvtool/plantedhelper.h", '#include "gui/x/planted.h"\n'),
                  append("tools/kvtool/planted.cpp", '#include "plantedhelper.h"\n')),
             "tools/kvtool/planted.cpp reaches src/gui/x/planted.h of gui_x, a window layer"),
        ]
        failures = []
        if subprocess.run([sys.executable, os.path.abspath(__file__), "--help"], capture_output=True).returncode != 0:
            failures.append("--help does not succeed")
        found = run(clean, [])
        if found:
            failures.append("the tree as it is: " + "; ".join(found))
        for what, plant, words in cases:
            copy = os.path.join(work, "case")
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(clean, copy)
            plant(copy)
            found = run(copy, [])
            if not any(words in p for p in found):
                failures.append("%s was not found (wanted %r, got %r)" % (what, words, found))
        for f in failures:
            print("check-layers self-test: " + f, file=sys.stderr)
        print("check-layers self-test: %d planted faults, %s" % (len(cases), "all found" if not failures else "FAILED"))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    usage = "usage: check-layers.py [--self-test | --help | BUILD_TREE...]"
    if argv[1:2] in (["--help"], ["-h"]):
        print(usage + "\n\n" + __doc__.strip())
        return 0
    if argv[1:2] == ["--self-test"]:
        return self_test(root)
    unknown = [a for a in argv[1:] if a.startswith("-")]
    if unknown:
        print("check-layers: unknown option %s\n%s" % (unknown[0], usage), file=sys.stderr)
        return 2
    problems = run(root, argv[1:])
    for p in problems:
        print("check-layers: " + p, file=sys.stderr)
    if problems:
        return 1
    print("check-layers: the library graph holds (%s)" % ", ".join(argv[1:]) if argv[1:] else
          "check-layers: the library graph holds")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
