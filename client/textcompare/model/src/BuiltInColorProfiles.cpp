/*
 * Supplies the built-in colour profiles, one for each row of a constant table that names the file
 * patterns, block and comment marks, switches and keywords of a language. AddBuiltInProfiles turns
 * the rows into profile objects in table order and gives them to the manager. The keyword lists
 * are separate arrays that a row refers to by pointer and count. To add a language, write its
 * list, add a row and raise kBuiltInProfileCount, which is checked at compile time.
 */
#include "BuiltInColorProfiles.h"

#include <iterator>

namespace {

// Many preprocessor words stand here both with and without the number sign, such as "define" and
// "#define", so the bare word is listed as well as the full directive. The C/C++ row turns case
// sensitivity on, so spelling matters here.
constexpr const char* kCKeywords[] = {
    "align", "__asm", "auto", "bool", "break", "case", "catch", "cdecl", "char", "class", "const", "default",
    "define", "#define", "delete", "dllexport", "dllimport", "do", "double", "elif", "#elif", "else", "#else",
    "endif", "#endif", "enum", "error", "#error", "explicit", "extern", "false", "float", "for", "friend", "goto",
    "if", "ifdef", "ifndef", "#ifdef", "#ifndef", "include", "#include", "inline", "int", "interface", "long",
    "mutable", "namespace", "new", "pragma", "#pragma", "private", "protected", "public", "register", "return",
    "short", "signed", "sizeof", "static", "stdcall", "struct", "super", "switch", "template", "this", "throw",
    "true", "try", "typedef", "undef", "union", "unsigned", "virtual", "void", "volatile", "while",
};
// Written mostly in capitals, while the Assembler row turns case sensitivity off, so the case used
// here is not meant to tell words apart. Some entries are numbers, such as "386", and others start
// with an at sign, so a keyword is not always made of letters. Words such as "ELSE" and "RET"
// occur more than once, and each occurrence is passed to AddKeyword.
constexpr const char* kAssemblerKeywords[] = {
    "ALIGN", "EVEN", "LABEL", "ORG", "ELSE", "ELSEIF", "ELSEIF2", "IF", "IF2", "IFB", "IFNB", "IFDEF", "IFNDEF",
    "IFDIF", "IFE", "BREAK", "CONTINUE", "ELSE", "ELSEIF", "ENDIF", "ENDW", "IF", "REPEAT", "UNTIL", "UNTILCXZ",
    "WHILE", "ERR", "ERR2", "ERRB", "ERRDEF", "ERRDIF", "ERRE", "ERRIDN", "ERRNB", "ERRNDEF", "ERRNZ", "BYTE",
    "SBYTE", "DWORD", "SDWORD", "EVEN", "FWORD", "LABEL", "ORG", "QWORD", "REAL4", "REAL8", "REAL10", "TBYTE", "WORD",
    "SWORD", "EQU", "TEXTEQU", "CREF", "LIST", "LISTALL", "LISTIF", "LISTMACRO", "LISTMACROALL", "NOCREF", "NOLIST",
    "NOLISTIF", "NOLISTMACRO", "PAGE", "SUBTITLE", "TFCOND", "TITLE", "ENDM", "EXITM", "GOTO", "LOCAL", "MACRO",
    "PURGE", "ASSUME", "COMMENT", "ECHO", "END", "INCLUDE", "INCLUDELIB", "OPTION", "POPCONTEXT", "PUSHCONTEXT",
    "RADIX", "SAFESEH", "INVOKE", "PROTO", "186", "286", "286P", "287", "386", "386P", "387", "486", "486P", "586",
    "586P", "686", "686P", "K3D", "MMX", "XMM", "8086", "8087", "NO87", "FOR", "FORC", "COMM", "EXTERN", "EXTERNDEF",
    "PUBLIC", "ALPHA", "DOSSEG", "END", "ENDS", "GROUP", "SEGMENT", "SEQ", "CODE", "CONST", "DATA", "DATA", "EXIT",
    "FARDATA", "FLAT", "FARDATA", "MODEL", "STACK", "STARTUP", "CATSTR", "INSTR", "SIZESTR", "SUBSTR", "RECORD",
    "STRUCT", "TYPEDEF", "UNION", "@Date", "@Time", "@Cpu", "@Environ", "@Interface", "@Version", "@FileCur",
    "@FileName", "@Line", "@CatStr", "@InStr", "@SizeStr", "@SubStr", "@Code", "@CodeSize", "@CurSeg", "@data",
    "@DataSize", "@fardata", "@fardata2", "@Model", "@Stack", "@WordSize", "MOD", "AND", "NOT", "OR", "SHL", "SHR",
    "XOR", "CARRY", "DUP", "OVERFLOW", "PARITY", "SIGN", "ZERO", "MASK", "WIDTH", "EQ", "GE", "GT", "LT", "LE", "NE",
    "LROFFSET", "OFFSET", "HIGH", "HIGHWORD", "LENGTH", "LENGTHOF", "LOW", "LOWWORD", "OPATTR", "PTR", "SHORT",
    "SIZE", "SIZEOF", "THIS", "TYPE", "CBW", "CWD", "IN", "LAHF", "LDS", "LEA", "LES", "LODS", "MOV", "MOVS", "OUT",
    "POP", "POPF", "PUSH", "PUSHF", "SAHF", "SCAS", "STOS", "STOSB", "XCHG", "XLAT", "AAA", "AAD", "AAM", "AAS",
    "ADC", "ADD", "CMC", "CMP", "CMPS", "DAA", "DAS", "DEC", "DIV", "IDIV", "MUL", "IMUL", "INC", "NEG", "RCL", "RCR",
    "ROL", "ROR", "SAR", "SBB", "SUB", "TEST", "CALL", "CLC", "CLD", "CLI", "ESC", "HLT", "INT", "INTO", "IRET",
    "RET", "JB", "JNAE", "JBE", "JNA", "JMP", "JNB", "JAE", "JNBE", "JA", "JNE", "JNZ", "JNL", "JGE", "JE", "JZ",
    "JL", "JNGE", "JNLE", "JG", "JNO", "JNP", "JPO", "JNS", "JO", "JP", "JPE", "JS", "LOCK", "LOOP", "LOOPNZ",
    "LOOPNE", "LOOPZ", "LOOPE", "NOP", "REP", "REPNE", "REPNZ", "REPE", "REPZ", "RET", "SEG", "STC", "STD", "STI",
    "WAIT", "DB", "DW", "DD", "DQ", "DT", "NAME",
};
// The Resource Scripts row is case sensitive: statements are listed in capitals and directives in
// lower case, and a new word must follow the spelling used in scripts. The block words BEGIN and
// END are not in this list, as the row gives them as block marks.
constexpr const char* kResourceKeywords[] = {
    "#define", "#else", "#elif", "#endif", "#if", "#ifdef", "#ifndef", "#include", "#undef", "ACCELERATORS", "BITMAP",
    "CURSOR", "ICON", "DIALOG", "DIALOGEX", "FONT", "MENU", "MENUEX", "MESSAGETABLE", "POPUP", "RCDATA",
    "STRINGTABLE", "User-Defined", "VERSIONINFO", "AUTO3STATE", "AUTOCHECKBOX", "AUTORADIOBUTTON", "CHECKBOX",
    "COMBOBOX", "CONTROL", "CTEXT", "DEFPUSHBUTTON", "EDITTEXT", "GROUPBOX", "LISTBOX", "LTEXT", "PUSHBOX",
    "PUSHBUTTON", "RTEXT", "SCROLLBAR", "STATE3", "CAPTION", "CHARACTERISTICS", "CLASS", "EXSTYLE", "LANGUAGE",
    "MENUITEM", "STYLE", "VERSION", "BUTTON", "SEPARATOR", "FILEVERSION", "PRODUCTVERSION", "FILEFLAGS",
    "FILEFLAGSMASK", "FILEOS", "FILETYPE", "FILESUBTYPE", "VIRTKEY", "NOINVERT",
};
// Case sensitive, with directives carrying their number sign. "else" is listed twice, so the
// number of strings is larger than the number of different words.
constexpr const char* kCSharpKeywords[] = {
    "#elif", "else", "#else", "endif", "#endif", "#define", "#undef", "#error", "#warning", "#line", "#region",
    "#endregion", "if", "abstract", "event", "new", "struct", "as", "explicit", "null", "switch", "base", "extern",
    "object", "this", "bool", "false", "true", "operator", "throw", "break", "finally", "out", "byte", "fixed",
    "override", "try", "case", "float", "params", "typeof", "catch", "for", "private", "uint", "char", "foreach",
    "protected", "ulong", "checked", "goto", "public", "unchecked", "class", "readonly", "unsafe", "const",
    "implicit", "ref", "ushort", "continue", "in", "return", "using", "decimal", "int", "sbyte", "virtual", "default",
    "interface", "sealed", "volatile", "delegate", "internal", "short", "void", "do", "is", "sizeof", "while",
    "double", "lock", "stackalloc", "else", "long", "static", "enum", "namespace", "string",
};
// The Basic row is case sensitive, so the capitals inside words such as "AndAlso" and "ReDim" are
// part of the keyword. The last few entries hold dots or a number sign and are not plain
// identifiers.
constexpr const char* kBasicKeywords[] = {
    "AddHandler", "AddressOf", "Alias", "And", "AndAlso", "Ansi", "As", "Assembly", "Auto", "Boolean", "ByRef",
    "Byte", "ByVal", "Call", "Case", "Catch", "CBool", "CByte", "CChar", "CDate", "CDec", "CDbl", "Char", "CInt",
    "Class", "CLng", "CObj", "Const", "CShort", "CSng", "CStr", "CType", "CShort", "CSng", "CStr", "CType", "Date",
    "Decimal", "Declare", "Default", "Delegate", "Dim", "DirectCast", "Do", "Double", "Each", "Else", "ElseIf", "End",
    "Enum", "Erase", "Error", "Event", "Exit", "False", "Finally", "For", "Friend", "Function", "Get", "GetType",
    "GoSub", "GoTo", "Handles", "If", "Implements", "Imports", "In", "Inherits", "Integer", "Interface", "Is", "Let",
    "Lib", "Like", "Long", "Loop", "Me", "Mod", "Module", "MustInherit", "MustOverride", "MyBase", "MyClass",
    "Namespace", "New", "Next", "Not", "Nothing", "NotInheritable", "NotOverridable", "Object", "On", "Option",
    "Optional", "Or", "OrElse", "Overloads", "Overridable", "Overrides", "ParamArray", "Preserve", "Private",
    "Property", "Protected", "Public", "RaiseEvent", "ReadOnly", "ReDim", "REM", "RemoveHandler", "Resume", "Return",
    "Select", "Set", "Shadows", "Shared", "Short", "Single", "Static", "Step", "String", "Structure", "Sub",
    "SyncLock", "Then", "Throw", "To", "True", "Try", "TypeOf", "Unicode", "Until", "Variant", "When", "While",
    "With", "WithEvents", "WriteOnly", "Xor", "#Const", "#ExternalSource", "#If", "...Then", "...#Else", "#Region",
};
// The row that uses this list also covers *.js and *.jsl, so script files are coloured with these
// Java words. A word added for one of these file types shows up in the others too.
constexpr const char* kJavaKeywords[] = {
    "true", "false", "null", "boolean", "byte", "char", "double", "float", "int", "long", "short", "const", "goto",
    "return", "void", "public", "private", "protected", "abstract", "final", "native", "static", "strictfp",
    "synchronized", "transient", "volatile", "if", "else", "do", "while", "switch", "case", "default", "for", "break",
    "continue", "class", "extends", "implements", "import", "instanceof", "interface", "new", "package", "super",
    "this", "catch", "finally", "try", "throw", "throws",
};
// Several entries are pieces of markup rather than words, such as "?xml", "![cdata[" and "]]".
// They are in lower case, and the XML row turns case sensitivity off, which suits markup that is
// usually written as CDATA in capitals.
constexpr const char* kXmlKeywords[] = {
    "?xml", "encoding", "version", "utf-8", "utf-16", "utf-32", "![cdata[", "]]", "element", "id", "idref", "idrefs",
    "entity", "entities", "nmtoken", "nmtokens", "#required", "#implied", "#fixed", "doctype",
};
// Mostly tag names without their angle brackets, with a few attributes and the entity name "nbsp"
// at the end. The HTML row is not case sensitive, in keeping with HTML tag names.
constexpr const char* kHtmlKeywords[] = {
    "!DOCTYPE", "a", "abbr", "acronym", "address", "applet", "area", "article", "aside", "audio", "b", "base",
    "basefont", "bdi", "bdo", "big", "blockquote", "body", "br", "button", "canvas", "caption", "center", "cite",
    "code", "col", "colgroup", "command", "datalist", "dd", "del", "details", "dfn", "dir", "div", "dl", "dt", "em",
    "embed", "fieldset", "figcaption", "figure", "font", "footer", "form", "frame", "frameset", "h1", "h2", "h3",
    "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "i", "iframe", "img", "input", "ins", "keygen", "kbd",
    "label", "legend", "li", "link", "map", "mark", "menu", "meta", "meter", "nav", "noframes", "noscript", "object",
    "ol", "optgroup", "option", "output", "p", "param", "pre", "progress", "q", "rp", "rt", "ruby", "s", "samp",
    "script", "section", "select", "small", "source", "span", "strike", "strong", "style", "sub", "summary", "sup",
    "table", "tbody", "td", "textarea", "tfoot", "th", "thead", "time", "title", "tr", "track", "tt", "u", "ul",
    "var", "video", "wbr", "nbsp", "href", "align",
};
// Starts with the same tag names as the HTML list, since a PHP file can hold markup as well, then
// goes on with functions and language words. The tags are a separate copy, so a tag added to
// kHtmlKeywords must be added here too if PHP files are to show it. Some words, such as "echo" and
// "isset", occur both among the functions and among the language words.
constexpr const char* kPhpKeywords[] = {
    "!DOCTYPE", "a", "abbr", "acronym", "address", "applet", "area", "article", "aside", "audio", "b", "base",
    "basefont", "bdi", "bdo", "big", "blockquote", "body", "br", "button", "canvas", "caption", "center", "cite",
    "code", "col", "colgroup", "command", "datalist", "dd", "del", "details", "dfn", "dir", "div", "dl", "dt", "em",
    "embed", "fieldset", "figcaption", "figure", "font", "footer", "form", "frame", "frameset", "h1", "h2", "h3",
    "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "i", "iframe", "img", "input", "ins", "keygen", "kbd",
    "label", "legend", "li", "link", "map", "mark", "menu", "meta", "meter", "nav", "noframes", "noscript", "object",
    "ol", "optgroup", "option", "output", "p", "param", "pre", "progress", "q", "rp", "rt", "ruby", "s", "samp",
    "script", "section", "select", "small", "source", "span", "strike", "strong", "style", "sub", "summary", "sup",
    "table", "tbody", "td", "textarea", "tfoot", "th", "thead", "time", "title", "tr", "track", "tt", "u", "ul",
    "var", "video", "wbr", "nbsp", "?php", "?", "phpinfo", "get_loaded_extensions", "addcslashes", "addslashes",
    "bin2hex", "chop", "chr", "chunk_split", "convert_cyr_string", "convert_uudecode", "convert_uuencode",
    "count_chars", "crc32", "crypt", "echo", "explode", "fprintf", "get_html_translation_table", "hebrev", "hebrevc",
    "hex2bin", "html_entity_decode", "htmlentities", "htmlspecialchars_decode", "htmlspecialchars", "implode", "join",
    "lcfirst", "levenshtein", "localeconv", "ltrim", "md5_file", "md5", "metaphone", "money_format", "nl_langinfo",
    "nl2br", "number_format", "ord", "parse_str", "print", "printf", "quoted_printable_decode",
    "quoted_printable_encode", "quotemeta", "rtrim", "setlocale", "sha1_file", "sha1", "similar_text", "soundex",
    "sprintf", "sscanf", "str_getcsv", "str_ireplace", "str_pad", "str_repeat", "str_replace", "str_rot13",
    "str_shuffle", "str_split", "str_word_count", "strcasecmp", "strchr", "strcmp", "strcoll", "strcspn",
    "strip_tags", "stripcslashes", "stripos", "stripslashes", "stristr", "strlen", "strnatcasecmp", "strnatcmp",
    "strncasecmp", "strncmp", "strpbrk", "strpos", "strrchr", "strrev", "strripos", "strrpos", "strspn", "strstr",
    "strtok", "strtolower", "strtoupper", "strtr", "substr_compare", "substr_count", "substr_replace", "substr",
    "trim", "ucfirst", "ucwords", "vfprintf", "vprintf", "vsprintf", "wordwrap", "debug_zval_dump", "doubleval",
    "empty", "floatval", "get_defined_vars", "get_resource_type", "gettype", "import_request_variables", "intval",
    "is_array", "is_bool", "is_callable", "is_double", "is_float", "is_int", "is_integer", "is_long", "is_null",
    "is_numeric", "is_object", "is_real", "is_resource", "is_scalar", "is_string", "isset", "print_r", "serialize",
    "settype", "strval", "unserialize", "unset", "var_dump", "var_export", "href", "align", "abstract", "and",
    "array", "as", "break", "case", "catch", "cfunction", "class", "clone", "const", "continue", "declare", "default",
    "do", "else", "elseif", "enddeclare", "endfor", "endforeach", "endif", "endswitch", "endwhile", "extends",
    "final", "for", "foreach", "function", "global", "goto", "if", "implements", "interface", "instanceof",
    "namespace", "new", "old_function", "or", "private", "protected", "public", "static", "switch", "throw", "try",
    "use", "var", "while", "xor", "__CLASS__", "__DIR__", "__FILE__", "__LINE__", "__FUNCTION__", "__METHOD__",
    "__NAMESPACE__", "die", "echo", "empty", "exit", "eval", "include", "include_once", "isset", "list", "require",
    "require_once", "return", "print", "unset",
};

// One row of the table. Rows are filled by position, so a field added or moved here means changing
// each row as well; two neighbouring strings or switches swapped by mistake would still compile.
// The strings are literals and live as long as the program.
struct BuiltInProfile {
  const char* name;
  // Several patterns in one string, separated by semicolons, as in "*.html;*.htm".
  const char* patterns;
  // Block marks may be signs or words: "{" for C#, "PROC" for Assembler, "<" for XML. A language
  // without them has empty strings here and blockDelimiters set to false.
  const char* blockStart;
  const char* blockEnd;
  // Empty for XML and HTML, whose rows also set lineComments to false. Keep the text and its
  // switch in step when changing a row.
  const char* lineComment;
  // Start and end go together: a row has both or neither. Assembler, Resource Scripts and Basic
  // leave them empty and set blockComments to false.
  const char* blockCommentStart;
  const char* blockCommentEnd;
  // These four switches are passed to SetSwitches in the order in which they stand here.
  bool lineComments;
  bool blockComments;
  bool blockDelimiters;
  // Off for Assembler, XML, HTML and PHP, on for the other rows.
  bool caseSensitive;
  // Points to the first element of a keyword array. The pointer does not know the array's length,
  // which is why the count travels beside it.
  const char* const* keywords;
  // Taken with std::size in the rows, so it follows the array when words are added or removed. It
  // counts strings, repeats included.
  size_t keywordCount;
};

// Basic's line comment is the apostrophe: the language has no other.
const BuiltInProfile kProfiles[] = {
    {"C/C++", "*.c;*.cpp;*.h;*.hpp;*.hxx;*.tli;*.tlh", "{", "}", "//", "/*", "*/", true, true, true, true, kCKeywords,
     std::size(kCKeywords)},
    {"Assembler", "*.asm", "PROC", "ENDP", ";", "", "", true, false, true, false, kAssemblerKeywords,
     std::size(kAssemblerKeywords)},
    {"Resource Scripts", "*.rc", "BEGIN", "END", "//", "", "", true, false, true, true, kResourceKeywords,
     std::size(kResourceKeywords)},
    {"C#", "*.cs", "{", "}", "//", "/*", "*/", true, true, true, true, kCSharpKeywords, std::size(kCSharpKeywords)},
    {"Basic", "*.vb;*.vbs", "", "", "'", "", "", true, false, false, true, kBasicKeywords, std::size(kBasicKeywords)},
    {"Java", "*.js;*.jsl;*.java", "{", "}", "//", "/*", "*/", true, true, true, true, kJavaKeywords,
     std::size(kJavaKeywords)},
    {"XML", "*.xml", "<", ">", "", "<!--", "-->", false, true, true, false, kXmlKeywords, std::size(kXmlKeywords)},
    {"HTML", "*.html;*.htm", "", "", "", "<!--", "-->", false, true, false, false, kHtmlKeywords,
     std::size(kHtmlKeywords)},
    {"PHP", "*.php", "{", "}", "//", "/*", "*/", true, true, true, false, kPhpKeywords, std::size(kPhpKeywords)},
};

// A row added or removed without changing the constant stops the build here, so the number the
// manager declares cannot drift from the table.
static_assert(std::size(kProfiles) == CFileColorProfileManager::kBuiltInProfileCount);

}  // namespace

// Returns how many profiles the manager accepted, not how many rows there are. A result below
// kBuiltInProfileCount therefore means that at least one was refused.
int32_t AddBuiltInProfiles(CFileColorProfileManager& manager) {
  int32_t added = 0;
  for (const BuiltInProfile& p : kProfiles) {
    // A new object for each row, so the manager gets profiles it can own and change while the
    // constant table stays as it is.
    auto profile = std::make_unique<CFileColorProfileEntry>();
    profile->SetName(p.name);
    profile->SetFilePatterns(p.patterns);
    profile->SetBlockStart(p.blockStart);
    profile->SetBlockEnd(p.blockEnd);
    profile->SetLineCommentStart(p.lineComment);
    profile->SetBlockCommentStart(p.blockCommentStart);
    profile->SetBlockCommentEnd(p.blockCommentEnd);
    profile->SetSwitches(p.lineComments, p.blockComments, p.blockDelimiters, p.caseSensitive);
    // Goes by keywordCount, as the arrays have no end marker. With three keywords k runs over 0, 1
    // and 2, and the words go in as listed, without sorting or dropping repeats.
    for (size_t k = 0; k < p.keywordCount; ++k) profile->AddKeyword(p.keywords[k]);
    // Ownership passes to the manager, so the profile must be complete before this call and must
    // not be used after it. A refused profile is left out of the count, and the loop goes on with
    // the next row.
    if (manager.AddProfile(std::move(profile))) ++added;
  }
  return added;
}
