#!/usr/bin/python3
"""Checks every host-language binding against include/ftpbridge.h.

    check_bindings.py [HEADER]

For each binding (Python ctypes, C# P/Invoke, the Pascal unit, the VBA
module) every export of the header must be declared with the same argument
and result types, and the two listing rows must have the header's size and
field offsets. A binding may also declare an export that the header does not
have yet when it is one of EXPECTED below (signatures fixed in advance); it
is then checked against that signature. Anything else is reported, and the
exit status is 1.

Types are compared as kinds: "handle" (a pointer-sized session handle),
"bool" (FTPBRIDGE_BOOL: the library fills the whole 32-bit register with 0
or 1, so a one-byte or a four-byte reading is right), "i32", "i64", "text"
(const char*), "buffer" (char* the library writes), "p_i32", "p_i64",
"rows:NAME" (pointer to a row struct), "callback", "pointer" (void*) and
"void".
"""
import ctypes
import importlib
import re
import sys
import tempfile
import textwrap
from pathlib import Path

HERE = Path(__file__).resolve().parent
HEADER = HERE.parent / "include" / "ftpbridge.h"

# Exports whose signatures are fixed before they reach the header.
EXPECTED = {
    "getLastErrorKind": ("i32", ["handle"]),
    "getLastReplyCode": ("i32", ["handle"]),
    "SetMaxConnections": ("bool", ["handle", "i32"]),
    "waitChannel": ("i32", ["handle", "i32", "i32"]),
    "waitAnyChannel": ("i32", ["handle", "i32"]),
    "getFileHash": ("i32", ["handle", "text", "text", "buffer", "i32"]),
    "SetVerify": ("bool", ["handle", "i32"]),
    "SetFileTime": ("bool", ["handle", "text", "i64"]),
}

# ---- The header -------------------------------------------------------------

C_KINDS = {
    "void": "void", "bool": "bool", "FTPBRIDGE_BOOL": "bool", "int32_t": "i32",
    "int64_t": "i64", "ftpbridge_handle": "handle", "const char*": "text", "char*": "buffer",
    "int32_t*": "p_i32", "int64_t*": "p_i64", "void*": "pointer",
}
C_FIELD_SIZES = {"char": 1, "int32_t": 4, "int64_t": 8}


def _plain(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r"^[ \t]*#.*$", "", text, flags=re.M)


def _spelling(c_type):
    return re.sub(r"\s*\*\s*", "*", " ".join(c_type.split()))


def _split_top(parameters):
    parts, depth, current = [], 0, ""
    for c in parameters:
        depth += {"(": 1, ")": -1, "[": 1, "]": -1}.get(c, 0)
        if c == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += c
    return [p.strip() for p in parts + [current] if p.strip()]


def _c_kind(c_type, structs):
    if "(" in c_type:
        return "callback"
    spelled = _spelling(c_type)
    if spelled.endswith("*") and spelled[:-1] in structs:
        return "rows:" + spelled[:-1]
    if spelled not in C_KINDS:
        raise ValueError(f"the checker knows no kind for the C type {spelled!r}")
    return C_KINDS[spelled]


def read_header(path):
    """({name: (result, [arguments])}, {struct: (size, {field: offset})})."""
    text = _plain(Path(path).read_text())
    structs = {}
    for match in re.finditer(r"typedef\s+struct\s+(\w+)\s*\{(.*?)\}\s*(\w+)\s*;", text, re.S):
        offset, fields, widest = 0, {}, 1
        for field in re.finditer(r"(\w+)\s+(\w+)\s*(?:\[(\d+)\])?\s*;", match.group(2)):
            size = C_FIELD_SIZES[field.group(1)]
            widest = max(widest, size)
            offset = (offset + size - 1) // size * size
            fields[field.group(2)] = offset
            offset += size * int(field.group(3) or 1)
        structs[match.group(3)] = ((offset + widest - 1) // widest * widest, fields)
    exports = {}
    for match in re.finditer(r"FTPBRIDGE_API\s+([^;(]*?)\s*\b(\w+)\s*\(", text):
        result, name = match.group(1), match.group(2)
        depth, at = 1, match.end()
        while depth:
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            at += 1
        parameters = _split_top(text[match.end():at - 1])
        if parameters == ["void"]:
            parameters = []
        arguments = []
        for p in parameters:
            arguments.append(_c_kind(p if "(" in p else re.sub(r"\b\w+$", "", p), structs))
        exports[name] = (_c_kind(result, structs), arguments)
    return exports, structs


# ---- Python (ctypes) --------------------------------------------------------

def read_python():
    sys.path.insert(0, str(HERE / "python"))
    native = importlib.import_module("ftpbridge._native")
    declared = dict(native.EXPORTS)
    declared.update(native.OPTIONAL_EXPORTS)
    structs = {}

    def kinds(t):
        if t is None:
            return {"void"}
        if t is native.HANDLE:
            return {"handle", "pointer"}
        if t is ctypes.c_bool or t in (ctypes.c_uint8, ctypes.c_uint32):
            return {"bool"}
        if t is ctypes.c_int32:
            return {"i32", "bool"}
        if t is ctypes.c_int64:
            return {"i64"}
        if t is ctypes.c_char_p:
            return {"text"}
        if t is native.BUFFER:
            return {"buffer"}
        if t is native.P_I32:
            return {"p_i32"}
        if t is native.P_I64:
            return {"p_i64"}
        if t is native.TRACE_CALLBACK:
            return {"callback"}
        target = getattr(t, "_type_", None)
        if isinstance(target, type) and issubclass(target, ctypes.Structure):
            structs[target.__name__] = (ctypes.sizeof(target),
                                        {f[0]: getattr(target, f[0]).offset
                                         for f in target._fields_})
            return {"rows:" + target.__name__}
        return {repr(t)}

    exports = {name: (kinds(result), [kinds(a) for a in arguments])
               for name, (result, arguments) in declared.items()}
    return exports, structs


# ---- C# (P/Invoke) ----------------------------------------------------------

def _cs_kinds(declaration, is_result, handles, delegates, structs, aliases):
    """The kinds one C# parameter or result declaration can stand for."""
    marshal = re.search(r"MarshalAs\(\s*(?:UnmanagedType\.)?(\w+)", declaration)
    marshal = aliases.get(marshal.group(1), marshal.group(1)) if marshal else None
    words = re.sub(r"\[[A-Za-z][^\]]*\]", " ", declaration).split()
    modifier = words[0] if words and words[0] in ("out", "ref", "in") else None
    if modifier:
        words = words[1:]
    t = words[0] if words else ""
    if modifier in ("out", "ref"):
        if t in structs:
            return {"rows:" + t}
        return {"int": {"p_i32"}, "long": {"p_i64"}}.get(t, {"?" + t})
    if t == "void":
        return {"void"}
    if t == "bool":
        return {"bool"} if marshal in (None, "I1", "U1", "Bool", "I4", "U4") else {"?bool"}
    if t in ("int", "Int32"):
        return {"i32"}
    if t in ("long", "Int64"):
        return {"i64"}
    if t == "IntPtr":
        # A const char* result comes back as an address: a string result would
        # be freed by the marshaller, and the library's text is static.
        return {"handle", "pointer"} | ({"text"} if is_result else set())
    if t in handles:
        return {"handle"}
    if t in delegates:
        return {"callback"}
    if t == "string" and not is_result and marshal in ("LPUTF8Str", "Utf8"):
        return {"text"}
    if t == "byte[]":
        return {"buffer"}
    if t.endswith("[]"):
        return {"rows:" + t[:-2]}
    return {"?" + t}


def _cs_struct(body, pack):
    offset, fields, widest = 0, {}, 1
    for field in re.finditer(r"((?:\[[^\]]*\]\s*)*)public\s+(\w+(?:\[\])?)\s+(\w+)\s*;", body):
        attributes, t, name = field.groups()
        if t == "byte[]":
            count = int(re.search(r"SizeConst\s*=\s*(\d+)", attributes).group(1))
            size, align = count, 1
        else:
            size = {"int": 4, "long": 8, "byte": 1}[t]
            align = size
        align = min(align, pack)
        widest = max(widest, align)
        offset = (offset + align - 1) // align * align
        fields[name.replace("Bytes", "") if t == "byte[]" else name] = offset
        offset += size
    return (offset + widest - 1) // widest * widest, fields


def read_csharp():
    text = (HERE / "dotnet" / "FtpBridge.cs").read_text()
    text = re.sub(r"//[^\n]*", "", text)
    handles = set(re.findall(r"class\s+(\w+)\s*:\s*SafeHandle", text))
    delegates = set(re.findall(r"delegate\s+\w+\s+(\w+)\s*\(", text))
    aliases = dict(re.findall(r"const\s+UnmanagedType\s+(\w+)\s*=\s*UnmanagedType\.(\w+)\s*;", text))
    structs = {}
    for match in re.finditer(r"\[StructLayout\(([^\]]*)\)\]\s*public\s+(?:sealed\s+)?struct\s+(\w+)"
                             r"\s*\{(.*?)\n\}", text, re.S):
        pack = re.search(r"Pack\s*=\s*(\d+)", match.group(1))
        structs[match.group(2)] = _cs_struct(match.group(3), int(pack.group(1)) if pack else 8)
    exports = {}
    for match in re.finditer(r"\[DllImport\(([^\]]*)\)\]\s*((?:\[return:[^\]]*\]\s*)?)"
                             r"(?:public|internal)\s+static\s+extern\s+(\w+)\s+(\w+)\s*\(([^;]*)\)\s*;",
                             text, re.S):
        entry = re.search(r'EntryPoint\s*=\s*"(\w+)"', match.group(1))
        name = entry.group(1) if entry else match.group(4)
        result = _cs_kinds(match.group(2) + " " + match.group(3), True, handles, delegates,
                           structs, aliases)
        arguments = [_cs_kinds(p, False, handles, delegates, structs, aliases)
                     for p in _split_top(match.group(5))]
        exports[name] = (result, arguments)
    return exports, structs


# ---- Pascal -----------------------------------------------------------------

PASCAL_KINDS = {
    "TFtpHandle": {"handle"}, "Pointer": {"pointer"}, "LongBool": {"bool"},
    "Boolean": {"bool"}, "ByteBool": {"bool"}, "Int32": {"i32"}, "LongInt": {"i32"},
    "Int64": {"i64"}, "PAnsiChar": {"text", "buffer"}, "PInt32": {"p_i32"},
    "PInt64": {"p_i64"}, "TFtpTraceCallback": {"callback"},
}
PASCAL_SIZES = {"AnsiChar": 1, "Byte": 1, "Int32": 4, "LongInt": 4, "Int64": 8}


def read_pascal():
    text = (HERE / "pascal" / "ftpbridge.pas").read_text()
    text = re.sub(r"\{[^}]*\}|//[^\n]*|\(\*.*?\*\)", " ", text, flags=re.S)
    structs = {}
    for match in re.finditer(r"(\w+)\s*=\s*packed\s+record(.*?)end\s*;", text, re.S | re.I):
        offset, fields = 0, {}
        for field in re.finditer(r"(\w+)\s*:\s*(?:array\s*\[\s*0\s*\.\.\s*(\d+)\s*\]\s*of\s+)?(\w+)\s*;",
                                 match.group(2), re.I):
            name, last, t = field.groups()
            fields[name] = offset
            offset += PASCAL_SIZES[t] * (int(last) + 1 if last else 1)
        structs[match.group(1)] = (offset, fields)
    pointers = {m.group(1): m.group(2)
                for m in re.finditer(r"(\w+)\s*=\s*\^(\w+)\s*;", text)}
    exports = {}
    for match in re.finditer(r"\b(function|procedure)\s+(\w+)\s*(?:\(([^)]*)\))?\s*(?::\s*(\w+))?\s*;"
                             r"\s*cdecl\s*;\s*external\s+\w+(?:\s+name\s+'(\w+)')?\s*;", text, re.I):
        kind, name, parameters, result, external = match.groups()
        arguments = []
        for group in (parameters or "").split(";"):
            if not group.strip():
                continue
            names, t = group.split(":")
            names = names.split()
            by_reference = names[0].lower() in ("var", "out", "const") and len(names) > 1 \
                and names[0].lower() != "const"
            t = t.strip()
            if t in pointers and pointers[t] in structs:
                kinds = {"rows:" + pointers[t][1:]}
            elif by_reference:
                kinds = {"Int32": {"p_i32"}, "Int64": {"p_i64"}}.get(t, {"?var " + t})
            else:
                kinds = PASCAL_KINDS.get(t, {"?" + t})
            count = len(" ".join(names).replace("var ", "").replace("out ", "").split(","))
            arguments += [kinds] * count
        results = {"void"} if kind.lower() == "procedure" else PASCAL_KINDS.get(result, {"?" + result})
        if result == "PAnsiChar":
            results = {"text"}
        exports[external or name] = (results, arguments)
    # TFileListEntry is the header's FileListEntry.
    return exports, {k[1:]: v for k, v in structs.items()}


# ---- VBA --------------------------------------------------------------------

VBA_SIZES = {"Byte": 1, "Long": 4, "LongLong": 8, "LongPtr": 8}


def read_vba():
    text = (HERE / "vba" / "FtpBridge.bas").read_text()
    text = re.sub(r"\s_\r?\n\s*", " ", text)  # line continuations
    text = re.sub(r"(?m)'.*$", "", text)
    structs = {}
    for match in re.finditer(r"(?:Public|Private)?\s*Type\s+(\w+)(.*?)End\s+Type", text, re.S):
        offset, fields, widest = 0, {}, 1
        for field in re.finditer(r"(\w+)(?:\(\s*0\s+To\s+(\d+)\s*\))?\s+As\s+(\w+)", match.group(2)):
            name, last, t = field.groups()
            size = VBA_SIZES[t]
            widest = max(widest, size)
            offset = (offset + size - 1) // size * size
            fields[name] = offset
            offset += size * (int(last) + 1 if last else 1)
        structs[match.group(1)] = ((offset + widest - 1) // widest * widest, fields)
    exports = {}
    for match in re.finditer(r"Declare\s+PtrSafe\s+(Function|Sub)\s+(\w+)\s+Lib\s+\"\w+\"\s*"
                             r"(?:Alias\s+\"(\w+)\"\s*)?\(([^)]*)\)\s*(?:As\s+(\w+))?", text):
        kind, name, alias, parameters, result = match.groups()
        arguments = []
        for p in _split_top(parameters):
            words = p.split()
            passing = words[0] if words[0] in ("ByVal", "ByRef") else "ByRef"
            t = words[-1]
            if passing == "ByVal":
                kinds = {"LongPtr": {"handle", "pointer", "callback"}, "Long": {"i32"},
                         "LongLong": {"i64"}, "String": {"text", "buffer"}}.get(t, {"?" + p})
            elif t in structs:
                kinds = {"rows:" + t}
            else:
                kinds = {"Long": {"p_i32"}, "LongLong": {"p_i64"}}.get(t, {"?" + p})
            arguments.append(kinds)
        if kind == "Sub":
            results = {"void"}
        else:
            results = {"LongPtr": {"handle", "text"}, "Long": {"i32", "bool"},
                       "Byte": {"bool"}, "LongLong": {"i64"}}.get(result, {"?" + str(result)})
        exports[alias or name] = (results, arguments)
    return exports, structs


# ---- The comparison ---------------------------------------------------------

def compare(binding, declared, declared_structs, exports, structs):
    problems = []
    for name, (result, arguments) in sorted(exports.items()):
        if name not in declared:
            problems.append(f"{binding}: {name} is not declared")
            continue
        got_result, got_arguments = declared[name]
        if result not in got_result:
            problems.append(f"{binding}: {name} returns {result}, declared {sorted(got_result)}")
        if len(arguments) != len(got_arguments):
            problems.append(f"{binding}: {name} takes {len(arguments)} arguments, "
                            f"declared {len(got_arguments)}")
            continue
        for i, (want, got) in enumerate(zip(arguments, got_arguments), 1):
            if want not in got:
                problems.append(f"{binding}: {name} argument {i} is {want}, declared {sorted(got)}")
    for name in sorted(set(declared) - set(exports)):
        problems.append(f"{binding}: {name} is declared but the header has no such export")
    for name, (size, fields) in sorted(structs.items()):
        if name not in declared_structs:
            problems.append(f"{binding}: no row {name}")
            continue
        got_size, got_fields = declared_structs[name]
        if got_size != size:
            problems.append(f"{binding}: {name} is {got_size} bytes, the header's {size}")
        if sorted(got_fields.values()) != sorted(fields.values()):
            problems.append(f"{binding}: {name} field offsets {sorted(got_fields.values())}, "
                            f"the header's {sorted(fields.values())}")
    return problems


BINDINGS = {"python": read_python, "csharp": read_csharp, "pascal": read_pascal, "vba": read_vba}


def check(exports, structs, quiet=False):
    """{binding: [problems]} of every binding against the header's exports."""
    found = {}
    for binding, reader in BINDINGS.items():
        try:
            declared, declared_structs = reader()
        except OSError as e:
            found[binding] = [f"{binding}: cannot be read: {e}"]
            continue
        # Exports the header lacks may be declared ahead of it, as fixed.
        wanted = dict(exports)
        wanted.update({n: s for n, s in EXPECTED.items() if n in declared and n not in exports})
        found[binding] = compare(binding, declared, declared_structs, wanted, structs)
        if not quiet:
            print(f"{binding}: {len(declared)} exports, {len(declared_structs)} rows"
                  + (f" - {len(found[binding])} problems" if found[binding] else " - all match"))
    return found


# Changes of the header that every binding must notice: (what, old, new,
# a word the problem names).
MUTATIONS = [
    ("a new export", "FTPBRIDGE_API const char* getLibraryVersion(void);",
     "FTPBRIDGE_API const char* getLibraryVersion(void);\n"
     "FTPBRIDGE_API int32_t brandNewExport(ftpbridge_handle session);", "brandNewExport"),
    ("a count made 32-bit", "int32_t getBytes64(ftpbridge_handle session, int64_t* transferred",
     "int32_t getBytes64(ftpbridge_handle session, int32_t* transferred", "getBytes64"),
    ("a result changed", "FTPBRIDGE_API int32_t stopChannel(", "FTPBRIDGE_API int64_t stopChannel(",
     "stopChannel"),
    ("an argument more", "SetTimeout(ftpbridge_handle session, int32_t seconds)",
     "SetTimeout(ftpbridge_handle session, int32_t seconds, int32_t more)", "SetTimeout"),
    ("a row's field made 32-bit", "int64_t Modified;", "int32_t Modified;", "FileListEntryEx"),
    ("a row's name shortened", "char Name[128];", "char Name[64];", "FileListEntry "),
]


def self_test(header):
    """Each mutation of the header must be reported for every binding."""
    text = Path(header).read_text()
    failures = 0
    for what, old, new, word in MUTATIONS:
        if old not in text:
            print(f"self-test: the header no longer holds {old!r}")
            failures += 1
            continue
        with tempfile.TemporaryDirectory() as folder:
            mutated = Path(folder) / "ftpbridge.h"
            mutated.write_text(text.replace(old, new, 1))
            found = check(*read_header(mutated), quiet=True)
        for binding, problems in found.items():
            if not any(word in p + " " for p in problems):
                print(f"self-test: {binding} does not notice {what}")
                failures += 1
    print("self-test: every binding noticed every change" if not failures else
          f"self-test: {failures} changes went unnoticed")
    return failures


def vba_example_problems():
    """The README's VBA example must be the module's FtpBridgeExample, whose
    declarations the check above covers (VBA cannot run here)."""
    readme = HERE.parent / "README.md"
    example = re.search(r"<!-- example: vba -->\s*```\w*\n(.*?)```", readme.read_text(), re.S)
    module = (HERE / "vba" / "FtpBridge.bas").read_text()
    body = re.search(r"Public Sub FtpBridgeExample\(\)\n(.*?)End Sub", module, re.S)
    if not example or not body:
        return ["vba: the README's example or the module's FtpBridgeExample is missing"]
    if textwrap.dedent(body.group(1)) != example.group(1):
        return ["vba: the README's example differs from the module's FtpBridgeExample"]
    return []


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return 1 if self_test(Path(argv[2]) if len(argv) > 2 else HEADER) else 0
    header = Path(argv[1]) if len(argv) > 1 else HEADER
    found = check(*read_header(header))
    problems = [p for ps in found.values() for p in ps] + vba_example_problems()
    for problem in problems:
        print("  " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
