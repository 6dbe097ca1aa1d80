// Kinds of identifiers: a table of C fragments per kind, the places of the
// tokens, and the tokens themselves held to the ones qz's token reader cuts.

#include "kinds/kinds.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scan/include_name.h"
#include "scan/tokens.h"
#include "support/memory_run.h"

namespace {

using qz::FileKinds;
using qz::Kind;

// The offset and length are byte positions into the very string that was classified, so `text`
// must be that string; another one would give wrong names, or make substr throw where the offset
// lies past its end.
std::string name_of(const std::string& text, const qz::KindToken& t) { return text.substr(t.offset, t.length); }

// Checks "name=k name=k ...": each name is looked for from the token after
// the one matched before, so a name that occurs twice is listed twice.
void expect_kinds(const std::string& text, const std::string& expected, qz::Reading reading = qz::Reading::kQz) {
  // Tokens between two matches are passed over without a word, so a row lists just the names it
  // cares about. Reserved words are mostly left out that way, and the DEFINE_PER_CPU row starts at
  // PER_CPU_BASE_SECTION, leaving the tokens before it unchecked. A name left out of `expected` is
  // therefore not proved absent; a test that needs the exact token list has to compare the sizes
  // as well.
  FileKinds kinds;
  qz::classify_text(text, kinds, reading);
  std::istringstream in(expected);
  std::string item;
  std::size_t from = 0;
  while (in >> item) {
    // The letter is the single character after the last '='. An ASSERT here returns from this
    // helper alone, so the caller's loop goes on to its next fragment.
    std::size_t eq = item.rfind('=');
    ASSERT_NE(eq, std::string::npos) << item;
    std::string name = item.substr(0, eq);
    char letter = item[eq + 1];
    // The search starts at `from`, not at 0, which makes the order of the items count. In the K&R
    // row the tokens are int old a b int a char b return a int after: the first a=z matches token
    // 2, the second token 5, and a=o token 9.
    std::size_t k = from;
    while (k < kinds.tokens.size() && name_of(text, kinds.tokens[k]) != name) ++k;
    // This has to be an ASSERT: k equals the token count when the name is not found, and the lines
    // below index tokens[k].
    ASSERT_LT(k, kinds.tokens.size()) << "no token " << name << " after the one before, in:\n" << text;
    // An EXPECT, so that one wrong kind does not hide the others of the same fragment.
    EXPECT_EQ(qz::kind_info(kinds.tokens[k].kind).letter, letter)
        << name << " at line " << kinds.tokens[k].line << " column " << kinds.tokens[k].column
        << " in:\n" << text;
    // Stepping past the match keeps the same token from answering for two items, so "a=z a=o"
    // needs two tokens named a.
    from = k + 1;
  }
}

// One row of a table-driven test. The fields point at string literals, which outlive the test, so
// nothing is copied or owned.
struct Fragment {
  // Shown through SCOPED_TRACE when the row fails; it plays no part in the check.
  const char* what;
  const char* text;
  // Items for expect_kinds, in the order of the tokens. Case matters in the letters: f function, p
  // prototype, v variable, x extern, z parameter, l local, L label, m member, a member access, s,
  // u and g the tags of struct, union and enum, e enumerator, t typedef, c call, M macro, D macro
  // parameter, b macro body, i condition, U #undef, o any other use.
  const char* kinds;
};

// Many rows end with a plain declaration such as "int after;", expected as after=v. It shows that
// the classifier is back at file scope: were a brace or parenthesis of the construct before it
// still counted as open, that name would come out as a local, a member or a use.
TEST(Kinds, FragmentsPerKind) {
  // A long `kinds` string is split over adjacent literals, which the language joins with nothing
  // between them, so each part but the last must end in a space. Without it "RED=o" and "BLUE=e"
  // would join to "RED=oBLUE=e", whose name is then taken as "RED=oBLUE" and found nowhere.
  const Fragment cases[] = {
      {"K&R definition: the parameter lines name the parameters",
       "int old(a, b)\n  int a;\n  char *b;\n{\n  return a;\n}\nint after;\n",
       "old=f a=z b=z a=z b=z a=o after=v"},
      {"function pointers: variables, a typedef, a function returning one",
       "void (*fp)(int);\nint (*handlers[4])(void);\ntypedef int (*cb_t)(int code);\n"
       "void (*signal(int sig, void (*func)(int)))(int) {\n}\n",
       "fp=v handlers=v cb_t=t code=o signal=f sig=z func=z"},
      {"a macro that defines a function: its body is macro body, its use a call",
       "#define DEFINE_GETTER(name, field) \\\n\tint get_##name(struct s *p) { return p->field; }\n"
       "DEFINE_GETTER(size, sz)\nint after;\n",
       "DEFINE_GETTER=M name=D field=D get_=b s=b p=b p=b field=b DEFINE_GETTER=c size=o sz=o after=v"},
      {"declarations split over lines",
       "static int\nsplit(int a,\n      int b)\n{\n\treturn a + b;\n}\nstatic const char *\n  names[] =\n"
       "  { \"x\" };\n",
       "split=f a=z b=z a=o b=o names=v"},
      {"struct in casts and sizeof is a use, not a definition",
       "void f(void *q)\n{\n\tstruct item *it = (struct item *)q;\n\tn = sizeof(struct item);\n"
       "\tit->next = 0;\n}\n",
       "f=f q=z item=o it=l item=o q=o n=o item=o it=o next=a"},
      {"nested braces in an initialiser",
       "static const struct ops tbl[] = {\n\t{ .open = my_open, .close = close_fn(1) },\n"
       "\t[2] = { .open = NULL },\n};\nint after_tbl;\n",
       "ops=o tbl=v open=a my_open=o close=a close_fn=c open=a NULL=o after_tbl=v"},
      {"tags, members, bit-fields, enumerators, a typedef",
       "typedef struct node {\n\tint key;\n\tstruct node *next;\n\tunion { long l; void *p; } u;\n"
       "\tunsigned flag : 1, other : 2;\n} node_t;\nenum color { RED, GREEN = 2 * RED, BLUE };\n"
       "union value { int i; } v1, *v2;\n",
       "node=s key=m node=o next=m l=m p=m u=m flag=m other=m node_t=t color=g RED=e GREEN=e RED=o "
       "BLUE=e value=u i=m v1=v v2=v"},
      {"variables, extern, prototypes, locals, labels, calls, member access",
       "extern int count;\nint total = 0, *ptr;\nint add(int, int);\nlong sum(long x, long y);\n"
       "int main(void)\n{\n\tint i;\n\tfoo_t v = make(i);\nagain:\n\tif (i < total)\n"
       "\t\tgoto again;\n\treturn add(i, v.len);\n}\n",
       "count=x total=v ptr=v add=p sum=p x=z y=z main=f i=l foo_t=o v=l make=c i=o again=L i=o "
       "total=o again=o add=c i=o v=o len=a"},
      {"a label is not a case, a ternary or a bit-field",
       "int f(int k)\n{\n\tswitch (k) {\n\tcase ONE:\n\t\tk = k ? two : three;\n\tdefault:\n"
       "\t\tbreak;\n\t}\ndone:\n\treturn k;\n}\n",
       "f=f k=z k=o ONE=o k=o k=o two=o three=o done=L k=o"},
      {"preprocessor lines",
       "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n#define LIMIT 10\n#ifdef LIMIT\n"
       "#if defined(MAX) && LIMIT > 5\n#undef LIMIT\n#endif\n#endif\n# define SPACED x\n"
       "#define OBJ (a)\n",
       "MAX=M a=D b=D a=b b=b a=b b=b LIMIT=M LIMIT=i defined=i MAX=i LIMIT=i LIMIT=U define=o "
       "SPACED=M x=b OBJ=M a=b"},
      {"each branch of a conditional starts where the #if found it; #if 0 is passed over",
       "#ifdef CONFIG_X\nextern int helper(void);\n#else\nstatic inline int helper(void) { return 0; }\n"
       "#endif\n#if 0\nint hidden;\n#else\nint other;\n#endif\nint shown;\n",
       "helper=p helper=f hidden=o other=v shown=v"},
      {"a branch that opens a function body in both ways",
       "#ifdef X\nint pick(int a) {\n#else\nint pick(int a, int b) {\n#endif\n\treturn a;\n}\nint next_one;\n",
       "pick=f a=z pick=f a=z b=z a=o next_one=v"},
      {"macros used at file scope: declarations of C, or a statement with no ';'",
       "EXPORT_SYMBOL(helper);\nstatic DEFINE_MUTEX(lock);\nmodule_init(setup)\nint later;\n",
       "EXPORT_SYMBOL=p helper=o DEFINE_MUTEX=p lock=o module_init=c setup=o later=v"},
      {"attribute macros before and after the name",
       "static struct cache *cachep __read_mostly;\nint __init setup(void)\n{\n}\n"
       "static int aligned_var __aligned(8);\nvoid *alloc(size_t n) __attribute__((alloc_size(1)));\n"
       "u32 tval __read_mostly;\n",
       "cache=o cachep=v __read_mostly=o __init=o setup=f aligned_var=v __aligned=o alloc=p "
       "size_t=o n=z alloc_size=o u32=o tval=v __read_mostly=o"},
      {"comments nest and literals hide names, as qz reads them",
       "char *s = \"int fake;\"; /* int hidden; /* nested */ still */ int after;\n"
       "int x1 = 3.14e5f + 0x1F;\n",
       "s=v after=v x1=v e5f=o"},
      {"words after // are uses, and leave the declaration around them whole",
       "enum e { A = 1, // a comment, then more\n  B };\nint v; // int fake;\n",
       "e=g A=e a=o comment=o then=o more=o B=e v=v fake=o"},
      {"a parameter of enum type; a brace after ')' is a body, not an enum",
       "static inline u8\nDIV(long val, enum chips type)\n{\n\treturn val;\n}\n",
       "u8=o DIV=f val=z chips=o type=z val=o"},
      {"__-words are attributes when a name is picked; pointers to functions as members",
       "static __maybe_unused const table_t table = { 0 };\nstruct ops {\n\tu8 (*read8)(const void __iomem *);\n"
       "};\ntypedef void (handler_t)(int);\nstruct __packed regs { int r; };\n"
       "typedef bool (cancel_fn)(void *);\nstruct { int f; } PACKED packed_var;\n",
       "__maybe_unused=o table_t=o table=v ops=s u8=o read8=m __iomem=o handler_t=t regs=s r=m "
       "bool=o cancel_fn=t f=m PACKED=o packed_var=v"},
      {"a macro used with no ';' before a const variable",
       "BTF_ID_LIST_SINGLE(ids, struct, xsk_map)\nconst struct bpf_map_ops xsk_map_ops = {\n\t.f = g,\n};\n",
       "BTF_ID_LIST_SINGLE=c ids=o xsk_map=o bpf_map_ops=o xsk_map_ops=v f=a g=o"},
      {"a macro used with no ';' before a typedef, and before a definition",
       "OPS(and)\nOPS(or)\ntypedef struct { long c; } counter_t;\nERR(a, b)\n\nint handle(unsigned long x)\n{\n}\n",
       "OPS=c and=o OPS=c or=o c=m counter_t=t ERR=c a=o b=o handle=f x=z"},
      {"a '}' in the first column ends the function, whatever was left open",
       "int f(void)\n{\n\tif (x) { // it's\n\t\ty = 1;\n\t} // '\n}\nint after_f;\nCONST loader_t loader;\n",
       "f=f x=o it=o after_f=v CONST=o loader_t=o loader=v"},
      {"and one ends a struct at file scope",
       "struct st {\n\tunion { // it's\n\tint u; } // '\n\tint c;\n};\nint after_st;\n",
       "st=s it=o c=m after_st=v"},
      {"and a declaration word in the first column ends a group left open",
       "int a = f(x, // it's\n  y); // '\ntypedef struct tag\n{\n  int m;\n} tag_t;\n",
       "a=v f=c x=o it=o tag=s m=m tag_t=t"},
      {"and typedef, static or extern in the first column start again at file scope",
       "struct open {\n  int m; // it's\n} never_seen;\n  int n; // '\ntypedef int after_t;\n",
       "open=s m=m it=o after_t=t"},
      {"a qualifier macro after a comma",
       "typedef struct { int f; } ENTRY, MPI_POINTER PTR_ENTRY;\n",
       "f=m ENTRY=t MPI_POINTER=o PTR_ENTRY=t"},
      {"a struct defined in a function body, and a local of its type",
       "int f1(void) { struct loc { int lm; } lv; return lv.lm; }\n",
       "f1=f loc=s lm=m lv=l lv=o lm=a"},
      {"a file-scope macro statement is one declaration of the outer macro, its arguments uses",
       "DEFINE_EVENT(cls, ev, TP_PROTO(int x, struct s *p), TP_ARGS(x, p));\nint after;\n"
       "TRACE_EVENT(ev2,\n\tTP_PROTO(int v),\n\tTP_STRUCT__entry(__field(int, v)),\n"
       "\tTP_fast_assign(__entry->v = v;),\n\tTP_printk(\"%d\", __entry->v)\n);\nint after2;\n",
       "DEFINE_EVENT=p cls=o ev=o TP_PROTO=c x=o s=o p=o TP_ARGS=c x=o p=o after=v "
       "TRACE_EVENT=p ev2=o TP_PROTO=c v=o TP_STRUCT__entry=c __field=c v=o TP_fast_assign=c __entry=o v=a "
       "v=o TP_printk=c __entry=o v=a after2=v"},
      {"assembler regions yield no definitions; their #defines are macros still",
       "#ifdef __ASSEMBLY__\n\tmovi a1, 0\n#define ASM_REG a1\n#else\nint c_side;\n#endif\n"
       "#if defined(__ASSEMBLY__)\n.macro save reg\n#endif\n"
       "#ifndef __ASSEMBLY__\nstruct cs { int m; };\n#else\n\tret x0\n#endif\nint last;\n",
       "__ASSEMBLY__=i movi=o a1=o ASM_REG=M a1=b c_side=v defined=i __ASSEMBLY__=i macro=o save=o reg=o "
       "__ASSEMBLY__=i cs=s m=m ret=o x0=o last=v"},
      {"designators are accesses, also after a comma in an initialiser a macro opened",
       "MACHINE_START(BOARD, \"name\")\n\t.atag_offset = 0x100,\n\t.init_machine = board_init,\n"
       "MACHINE_END\n\nstatic int next_var;\n",
       "MACHINE_START=p BOARD=o atag_offset=a init_machine=a board_init=o MACHINE_END=o next_var=v"},
      {"a function returning a struct through a __-named function is the function",
       "static struct page *__alloc(int order) {\n\treturn 0;\n}\n"
       "static struct T __name(int a) {\n\tint l;\n}\nstruct __attribute__((packed)) P { int pm; };\n",
       "page=o __alloc=f order=z T=o __name=f a=z l=l P=s pm=m"},
      {"a macro statement in a body is a use",
       "int f(void)\n{\n\tstatic DEFINE_MUTEX(m);\n\tDECLARE_BITMAP(bits, 4);\n\tint after;\n}\n",
       "f=f DEFINE_MUTEX=c m=o DECLARE_BITMAP=c bits=o after=l"},
      {"the last name of a typedef is the type",
       "typedef __u32 __bitwise __le32;\ntypedef unsigned int __bitwise gfp_t;\ntypedef struct s *__ps;\n",
       "__u32=o __bitwise=o __le32=t __bitwise=o gfp_t=t s=o __ps=t"},
      {"a calling-convention macro inside a function pointer's parentheses",
       "typedef u32 (XFACE * h)(void *);\nstatic int (API *fp)(int a);\n",
       "u32=o XFACE=o h=t API=o fp=v a=o"},
      {"a typeof(...) return type",
       "static typeof(get_x()) __always_inline pick(int a)\n{\n\treturn a;\n}\n"
       "__typeof__(int) *tp(void);\n",
       "get_x=c pick=f a=z a=o tp=p"},
      {"a for initialiser declares locals",
       "void f(int n)\n{\n\tfor (int i = 0, *p = &n; i < n; i++)\n\t\tuse(i, p);\n"
       "\tfor (i = 0; i < n; i++) {}\n\tfor (struct node *it = head; it; it = it->next) {}\n}\n",
       "f=f n=z i=l p=l n=o i=o n=o i=o use=c i=o p=o i=o i=o n=o i=o node=o it=l head=o it=o it=o "
       "it=o next=a"},
      {"the function a macro makes, called with no ';'", "#define MAKE(n) int n(void) { return 0; }\nMAKE(made)\n",
       "MAKE=M n=D n=b MAKE=c made=f"},
      {"a macro that defines its argument defines it where it is called, at each scope",
       "#define DEFINE_SPINLOCK(x) spinlock_t x = __SPIN_LOCK_UNLOCKED(x)\nstatic DEFINE_SPINLOCK(lock_a);\n"
       "int f(void)\n{\n\tDEFINE_SPINLOCK(lock_b);\n\tLIST_HEAD(not_known);\n\treturn 0;\n}\n"
       "struct with { DEFINE_SPINLOCK(lock_m); };\n",
       "DEFINE_SPINLOCK=M x=D x=b x=b DEFINE_SPINLOCK=p lock_a=v f=f DEFINE_SPINLOCK=c lock_b=l LIST_HEAD=c "
       "not_known=o with=s DEFINE_SPINLOCK=c lock_m=m"},
      {"a macro that makes a name of its argument through another macro does not define the argument",
       "#define DECLARE_PRINT(type) int PRINT_NAME(type)(struct seq *s, void *data)\nDECLARE_PRINT(u8);\n",
       "DECLARE_PRINT=M type=D PRINT_NAME=b type=b seq=b s=b data=b DECLARE_PRINT=p u8=o"},
      {"a macro whose body calls its argument defines nothing",
       "#define CALL(f) f()\n#define STATIC_CALL(f) static f()\nCALL(foo);\nSTATIC_CALL(bar);\n",
       "CALL=M f=D f=b STATIC_CALL=M f=D f=b CALL=p foo=o STATIC_CALL=p bar=o"},
      {"through the macros it calls, which may be defined after it",
       "#define DEFINE_PER_CPU(type, name) DEFINE_PER_CPU_SECTION(type, name, \"\")\n"
       "#define DEFINE_PER_CPU_SECTION(type, name, sec) __PCPU_ATTRS(sec) __typeof__(type) name\n"
       "#define __PCPU_ATTRS(sec) __percpu __attribute__((section(PER_CPU_BASE_SECTION sec)))\n"
       "DEFINE_PER_CPU(int, counter);\nDEFINE_PER_CPU(struct rq, runqueues);\n"
       "#define DECLARE_PER_CPU(type, name) extern __typeof__(type) name\nDECLARE_PER_CPU(int, counter);\n",
       "PER_CPU_BASE_SECTION=b sec=b DEFINE_PER_CPU=p int=o counter=v DEFINE_PER_CPU=p rq=o runqueues=v "
       "DECLARE_PER_CPU=M type=D name=D type=b name=b DECLARE_PER_CPU=p counter=x"},
      {"a header of assembler text that refuses C",
       "#ifndef __ASSEMBLY__\n#error only from assembler\n#endif\n#define REG x0\n\t.macro save, ttbr, phys\n"
       "\tmov ttbr, phys\n\t.endm\n",
       "__ASSEMBLY__=i only=o from=o assembler=o REG=M x0=b macro=o save=o ttbr=o phys=o mov=o ttbr=o phys=o "
       "endm=o"},
      {"a list of items with no type declares nothing",
       "#ifdef __NR_mknod\n__NR_mknod,\n#endif\n__NR_mkdir,\n__NR_rmdir,\n",
       "__NR_mknod=i __NR_mknod=o __NR_mkdir=o __NR_rmdir=o"},
      {"a system call's definition by macro: every second argument after the name is a parameter",
       "SYSCALL_DEFINE3(read, unsigned int, fd, char __user *, buf, size_t, count)\n{\n"
       "\treturn ksys_read(fd, buf, count);\n}\nCOMPAT_SYSCALL_DEFINE1(x, int, v)\n{\n}\n",
       "SYSCALL_DEFINE3=f read=o fd=z __user=o buf=z size_t=o count=z ksys_read=c fd=o buf=o count=o "
       "COMPAT_SYSCALL_DEFINE1=f x=o v=z"},
      {"a macro call in a struct whose last arguments are declarations: their names are members",
       "struct sk {\n\tint a;\n\tstruct_group(stats,\n\t\tu64 packets, drops;\n\t\tu64 bytes;\n\t);\n"
       "\tDECLARE_BITMAP(bits, 8);\n\t__struct_group(, addrs, ,\n\t\tstruct in6_addr saddr;\n\t);\n};\n",
       "sk=s a=m struct_group=c stats=o u64=o packets=m drops=m u64=o bytes=m DECLARE_BITMAP=c bits=o "
       "__struct_group=c addrs=o in6_addr=o saddr=m"},
      {"#if 0 is passed over whole, its #defines too",
       "#if 0\n#define OLD_MACRO 1\n#undef OTHER\nint old;\n#if X\n#endif\n#else\n#define NEW_MACRO 2\n#endif\n",
       "OLD_MACRO=o OTHER=o old=o X=o NEW_MACRO=M"},
  };
  // Each row gets a FileKinds of its own and no macros from a run, so a row whose result depends
  // on a macro's body has to #define that macro itself, as the MAKE and DEFINE_SPINLOCK rows do.
  // An unknown macro, such as LIST_HEAD in a body, is a plain call and its argument a use.
  for (const Fragment& c : cases) {
    // A failure is reported at a line inside expect_kinds, the same for all rows; the trace is
    // what tells which row it was. It lasts to the end of this pass of the loop.
    SCOPED_TRACE(c.what);
    expect_kinds(c.text, c.kinds);
  }
}

// What the classifier gets wrong on purpose: code only a preprocessor or a
// compiler could read. The expectations say what it gives, and why.
TEST(Kinds, WrongOnPurpose) {
  // The first row differs from "static int aligned_var __aligned(8);" above only in its argument.
  // With a number there the variable keeps its kind v; with a name the parentheses look like a
  // parameter list, so __aligned becomes the declared name and var a mere use. A classifier that
  // reads such a row differently needs its expectation changed with it.
  const Fragment cases[] = {
      // An attribute macro with a name as its argument reads as a prototype.
      {"an attribute macro with a name for argument", "static int var __aligned(CACHE_BYTES);\n",
       "var=o __aligned=p CACHE_BYTES=o"},
      // "//" is no comment to qz: the apostrophe opens a character literal
      // that hides everything up to the next one, as in qz's report.
      {"a // comment with an apostrophe", "// don't\nint hidden_by_quote;\n// '\nint seen;\n",
       "don=o seen=v"},
  };
  // These rows are read with expect_kinds' default, Reading::kQz. The second one depends on that:
  // in TodaysReading below, a declaration just after "// don't" is seen.
  for (const Fragment& c : cases) {
    SCOPED_TRACE(c.what);
    expect_kinds(c.text, c.kinds);
  }
}

// Names pasted with ## by a macro of another file of the run: gathered
// first, then given to each file's classification.
TEST(Kinds, NamesMadeByTheRunsMacros) {
  // Plays the part of the macros gathered from a run's files. classify_text is handed its address,
  // so it has to live until that call is over.
  qz::MacroShapes run;
  // Each macro stands for one case: a name pasted after a prefix, two names made by one body, a
  // body that is only an initialiser, a #define under #if 0, and a macro that reaches its names
  // through two others.
  run.add_defines(
      "#define __ATTR_RO(n) { .attr = { .name = #n, .mode = 0444 } }\n"
      "#define DEVICE_ATTR_RO(_name) \\\n\tstruct device_attribute dev_attr_##_name = __ATTR_RO(_name)\n"
      "#define DEFINE_SHOW(__name) static int __name ## _open(struct inode *i) { return 0; } \\\n"
      "\tstatic const struct file_operations __name ## _fops = { .open = __name ## _open }\n"
      "#if 0\n#define HIDDEN(n) int n\n#endif\n"
      "#define TESTFLAG(u, l) static inline int test_##l(void) { return 0; } int Page##u(void);\n"
      "#define SETFLAG(u, l) static inline void set_##l(void) { }\n"
      "#define FLAG(u, l) \\\n\tTESTFLAG(u, l) \\\n\tSETFLAG(u, l)\n");
  // The same order as in gather_run_macros: share() comes after the last text is added and before
  // the shapes are asked for anything.
  run.share();
  // #if 0 groups are passed over when macros are gathered, so HIDDEN was never taken in; asking
  // for such a name gives an empty list rather than an error.
  EXPECT_TRUE(run.made_by("HIDDEN").empty());
  // This macro is known, but its body is just a braced initialiser that turns the argument into a
  // string, so it makes no name.
  EXPECT_TRUE(run.made_by("__ATTR_RO").empty());
  // FLAG gets two arguments that differ in case, so the result shows which of them each name was
  // made from. "int after;" between the calls must stay an ordinary variable.
  const std::string text = "DEVICE_ATTR_RO(foo);\nDEFINE_SHOW(stats);\nint after;\nFLAG(Dirty, dirty);\n";
  FileKinds kinds;
  qz::classify_text(text, kinds, qz::Reading::kQz, &run);
  // What is compared of a MadeName. `from` is the spelling of the argument token the name was
  // pasted from, which the MadeName itself gives as an index into the file's tokens.
  struct Made {
    std::string name, from;
    Kind kind;
    bool file_static;
  };
  // The order is that of the calls in the text and, within a call, that of the declarations in the
  // expanded body. FLAG(Dirty, dirty) goes through TESTFLAG, giving test_dirty and then PageDirty,
  // and after that through SETFLAG, giving set_dirty. DEFINE_SHOW pastes stats_open twice, but the
  // second time it is a value in an initialiser, so just two names come of it. `file_static`
  // follows a "static" in the macro's body: dev_attr_foo and PageDirty have none.
  const Made want[] = {{"dev_attr_foo", "foo", Kind::kVariable, false},
                       {"stats_open", "stats", Kind::kFunction, true},
                       {"stats_fops", "stats", Kind::kVariable, true},
                       // Made through a body of calls one after another.
                       {"test_dirty", "dirty", Kind::kFunction, true},
                       {"PageDirty", "Dirty", Kind::kPrototype, false},
                       {"set_dirty", "dirty", Kind::kFunction, true}};
  // Must stop the test on a difference, since the loop indexes made[i] for each row wanted.
  ASSERT_EQ(kinds.made.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const qz::MadeName& m = kinds.made[i];
    EXPECT_EQ(m.name, want[i].name);
    // Several names may share one token: stats_open and stats_fops both point at the argument
    // stats. usage_report leaves out such tokens, as they are stems and not names of their own.
    EXPECT_EQ(name_of(text, kinds.tokens[m.token]), want[i].from) << m.name;
    EXPECT_EQ(m.kind, want[i].kind) << m.name;
    EXPECT_EQ(m.file_static, want[i].file_static) << m.name;
  }
  // expect_kinds classifies the text anew and without `run`, so this is the plain reading of the
  // same lines: the calls at file scope read as prototypes and their arguments as uses. It leaves
  // `kinds` as it was, still holding the six made names.
  expect_kinds(text, "DEVICE_ATTR_RO=p foo=o DEFINE_SHOW=p stats=o after=v FLAG=p Dirty=o dirty=o");
  // Without the run's macros nothing is made.
  qz::classify_text(text, kinds);
  // `kinds` held six made names before the second classify_text, so this also checks that a call
  // replaces what an earlier one left there instead of adding to it.
  EXPECT_TRUE(kinds.made.empty());
}

// Today's reading: "//" runs to the line's end (a backslash-newline goes
// on), "/* */" does not nest; the rest as qz reads.
TEST(Kinds, TodaysReading) {
  const Fragment cases[] = {
      {"an apostrophe after // hides nothing", "// don't\nint after_quote;\n// '\nint seen;\n",
       "after_quote=v seen=v"},
      {"the words after // are no tokens, and a backslash continues the comment",
       "int a; // int fake;\n// joined \\\nint hidden_too;\nint b;\n", "a=v b=v"},
      {"a comment ends at its first */", "/* see a/*.c */ int shown;\n/* a /* b */ int also; */\n",
       "shown=v also=v"},
      {"// in a literal or a #define's body is text or comment as in C",
       "char *url = \"http://x\"; int after_url;\n#define M(a) (a) // a's\nint after_m;\n",
       "url=v after_url=v M=M a=D a=b after_m=v"},
  };
  // The same loop as above but for the reading handed on. With the default, the apostrophe of
  // "don't" would hide after_quote, and the first row would fail to find its token.
  for (const Fragment& c : cases) {
    SCOPED_TRACE(c.what);
    expect_kinds(c.text, c.kinds, qz::Reading::kC);
  }
}

TEST(Kinds, PlacesAreFileLineAndByteColumn) {
  // A tab counts one byte; a token's line is its first character's, also
  // after a literal and a comment that span lines.
  std::string text = "\tint\talpha;\n  beta(x);\n/* a\n b */ \"s\ns\" gamma\n";
  FileKinds kinds;
  qz::classify_text(text, kinds);
  struct Place {
    std::string name;
    uint32_t line, column;
  };
  // The list is complete, the reserved word int included, and in the order of the text.
  std::vector<Place> want = {{"int", 1, 2}, {"alpha", 1, 6}, {"beta", 2, 3}, {"x", 2, 8}, {"gamma", 5, 4}};
  // Unlike expect_kinds this allows no token more or less, and it guards the indexing in the loop.
  ASSERT_EQ(kinds.tokens.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(name_of(text, kinds.tokens[i]), want[i].name);
    EXPECT_EQ(kinds.tokens[i].line, want[i].line) << want[i].name;
    EXPECT_EQ(kinds.tokens[i].column, want[i].column) << want[i].name;
    // Compares addresses, not contents: at() must give the very element of `tokens`. Such a
    // pointer is good only while that vector is left unchanged.
    EXPECT_EQ(kinds.at(want[i].line, want[i].column), &kinds.tokens[i]);
  }
  // Reserved words are kept as tokens and marked, so that callers such as usage_report can choose
  // to skip them.
  EXPECT_TRUE(kinds.tokens[0].reserved);
  // Column 3 is the n of int. A token is found by the place of its first character only, and
  // nullptr is the answer anywhere else; RunKinds::kind_at turns it into Kind::kOther.
  EXPECT_EQ(kinds.at(1, 3), nullptr);
}

// A token's scope is the index of the token that names what encloses it, with scope_kind telling
// what sort of thing that is; it is negative when nothing does.
TEST(Kinds, ScopesOfMembersEnumeratorsAndStatics) {
  std::string text =
      "struct outer { int a; struct in { int b; } i; };\nenum e { E1 };\nstatic int sv;\n"
      "static void sf(void) { int loc; }\nint pub;\n";
  FileKinds kinds;
  qz::classify_text(text, kinds);
  // Returns the first token with that spelling, so a name looked up below should occur once in the
  // text. The return type is spelled out as a reference because a plain lambda would return a
  // copy.
  auto find = [&](const std::string& n) -> const qz::KindToken& {
    for (const auto& t : kinds.tokens) {
      if (name_of(text, t) == n) return t;
    }
    // ADD_FAILURE records the failure and goes on, so the lambda still has to return something;
    // the first token serves as a valid reference.
    ADD_FAILURE() << "no " << n;
    return kinds.tokens[0];
  };
  auto scope_name = [&](const qz::KindToken& t) {
    // The sign is tested before the cast, as a negative scope turned into std::size_t would index
    // far past the end.
    return t.scope < 0 ? std::string() : name_of(text, kinds.tokens[static_cast<std::size_t>(t.scope)]);
  };
  EXPECT_EQ(scope_name(find("a")), "outer");
  EXPECT_EQ(find("a").scope_kind, qz::ScopeKind::kStruct);
  // The innermost struct counts: b belongs to in, not to outer.
  EXPECT_EQ(scope_name(find("b")), "in");
  // A tag lies in the scope around it, not in the one it opens, so in belongs to outer although it
  // is itself the scope of b.
  EXPECT_EQ(scope_name(find("in")), "outer");
  EXPECT_EQ(scope_name(find("E1")), "e");
  EXPECT_EQ(find("E1").scope_kind, qz::ScopeKind::kEnum);
  EXPECT_EQ(scope_name(find("loc")), "sf");
  EXPECT_EQ(find("loc").scope_kind, qz::ScopeKind::kFunction);
  // Set for a variable and a function declared static at file scope; pub, declared with no static,
  // shows the other case.
  EXPECT_TRUE(find("sv").file_static);
  EXPECT_TRUE(find("sf").file_static);
  EXPECT_FALSE(find("pub").file_static);
}

TEST(Kinds, TableLettersAreDistinct) {
  // insert() reports through `second` whether the character was new, so a letter used twice fails
  // at its second row.
  std::set<char> letters;
  std::set<char> tags;
  for (std::size_t i = 0; i < qz::kKindCount; ++i) {
    const qz::KindInfo& info = qz::kKindTable[i];
    // Row i must describe the kind whose value is i. A kind added in the middle of the enumeration
    // needs its row at the same position in the table, or the rows after it no longer match their
    // kinds.
    EXPECT_EQ(static_cast<std::size_t>(info.kind), i);
    EXPECT_TRUE(letters.insert(info.letter).second) << info.letter;
    // "d" is kept for every definition kind at once (qz-where -k d).
    EXPECT_NE(info.letter, 'd');
    // Left unset until kind_of_letter succeeds, hence the ASSERT before it is read. The round trip
    // proves that each letter leads back to the kind it came from.
    Kind back;
    ASSERT_TRUE(qz::kind_of_letter(info.letter, back));
    EXPECT_EQ(back, info.kind);
    // 0 means that the kind has no tags letter. Many kinds may have 0, so it is kept out of the
    // check for duplicates, and a kind that does have a letter must define or declare something.
    if (info.tags_letter != 0) {
      EXPECT_TRUE(tags.insert(info.tags_letter).second) << info.tags_letter;
      EXPECT_TRUE(qz::is_definition(info.kind) || qz::is_declaration(info.kind)) << info.name;
    }
  }
}

// The tokens of a text as qz's token reader cuts them, with their offsets,
// "#include" lines read by the include-name reader as a run reads them.
std::vector<std::pair<uint32_t, std::string>> reader_tokens(const std::string& text, qz::Reading reading) {
  // next_token gives a spelling and a length but no offset, so each token's start is worked out
  // from how far the reader has got.
  std::vector<std::pair<uint32_t, std::string>> got;
  qz_test::ScanSource src(text);
  // Has to be set before the first token is read, as it decides where comments and literals end.
  src.reader().reading = reading;
  char token[qz::kTokenLimit + 1];
  // The bound keeps a reader that no longer moves on from hanging the test; the inputs here are
  // far too short to reach it.
  for (int guard = 0; guard < 100000 && !src.reader().end_flag; ++guard) {
    int32_t length = 0;
    if (!qz::next_token(src.reader(), token, length)) break;
    // The listed text grows as the reader takes characters, so its size just after a token is the
    // offset one past the token's last character.
    std::size_t end = src.listed().size();
    // The directive and its file name give no tokens: from "#include \"y.h\"" and a next line z,
    // only z is recorded. The name has to be read here, or the next call would cut y and h out of
    // it.
    if (qz::is_include_directive(token, length)) {
      // A malformed name ends a run of qz there.
      if (qz::read_include_name(src.reader(), "").fileid_error == 2) break;
      continue;
    }
    // The token's first character: its end less its length, and for a cut
    // token the start of the run of characters it is the head of.
    std::size_t begin = end - static_cast<std::size_t>(length);
    // A cut token's length says nothing of how long the run of characters was, so `end` less the
    // length could fall in the middle of the name. A token of just kTokenLimit characters cannot
    // be told from a cut one and takes this way too.
    if (length == qz::kTokenLimit) {
      begin = end;
      // Goes back over all characters that can continue a token, which may lead past digits in
      // front of the name; the loop after it moves forward again to the first character that can
      // start one. The cast to unsigned char keeps a byte such as 0x80 from becoming a negative
      // index.
      while (begin > 0 && (qz::kCharClass[static_cast<unsigned char>(text[begin - 1])] & qz::kTokenCont) != 0) {
        --begin;
      }
      while ((qz::kCharClass[static_cast<unsigned char>(text[begin])] & qz::kTokenStart) == 0) ++begin;
    }
    // Built from the length, so a cut token is recorded in its cut form, the one the classifier's
    // tokens are compared with.
    got.emplace_back(static_cast<uint32_t>(begin), std::string(token, static_cast<std::size_t>(length)));
  }
  return got;
}

// Gives the classifier's tokens as the same pairs of offset and name, reserved words included, so
// the two vectors can be compared with ==.
std::vector<std::pair<uint32_t, std::string>> classified_tokens(const std::string& text, qz::Reading reading) {
  FileKinds kinds;
  qz::classify_text(text, kinds, reading);
  std::vector<std::pair<uint32_t, std::string>> got;
  for (const auto& t : kinds.tokens) got.emplace_back(t.offset, name_of(text, t));
  return got;
}

// A run's occurrences are joined to their kinds by place alone, so the classifier must cut the
// same tokens at the same offsets as the reader does. A change to how either one scans has to be
// made in both.
TEST(Kinds, TokensAreTheTokenReaders) {
  // Each text aims at one point where two scanners could part: escapes in literals, a
  // backslash-newline, include names, ## and number suffixes, nested comments, an apostrophe after
  // //, a name too long to keep, an include name on a later line, and a last line with no newline.
  const std::string inputs[] = {
      "a/b a/*c*/d \"e\\\"f\" 'g' h\\\ni\n",
      "#include <linux/x.h> after\n#include \"y.h\"\nz\n# include <w.h>\n",
      "a##b #x #define q 0x1F 10L 1L 3.14e5f x1.5\n",
      "/* a /* b */ c */ d\n/* C:\\*/ x */ y\n",
      "// it's\nhidden\n// '\nseen\n",
      std::string(70, 'L') + " short\n",
      "#include\n\n  <a.h> after_name_on_later_line\n",
      "tail_without_newline",
  };
  const qz::Reading readings[] = {qz::Reading::kQz, qz::Reading::kC};
  for (const std::string& text : inputs) {
    // EXPECT here, so that all the fixed inputs are tried. The random rounds below use ASSERT and
    // stop at the first text that differs, which the message prints.
    for (qz::Reading r : readings) EXPECT_EQ(classified_tokens(text, r), reader_tokens(text, r)) << text;
  }
  // Random texts over the characters that matter to the scan.
  const std::string pieces[] = {"a", "bc", "_d", "0", "1", "#", "#include", "#define", "/", "*", "\"",
                                "'", "\\", "\n", " ", "\t", "(", ")", "{", "}", ";", "<", ">", "include",
                                "x9", ".", "-", "$", "\x80", std::string(1, '\0')};
  // The seed is fixed and the numbers are cut down with %, not with a distribution, whose results
  // may differ between standard libraries, so a failing round comes back on the next run.
  std::mt19937 rng(22);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    // From 0 to 59 pieces; with 0 the empty text is tried.
    int n = static_cast<int>(rng() % 60);
    // The pieces are std::strings, so the one holding a NUL byte is appended as a character; as a
    // C string it would add nothing.
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    for (qz::Reading r : readings) ASSERT_EQ(classified_tokens(text, r), reader_tokens(text, r)) << text;
  }
}

}  // namespace
