/*
 * Interprets a checkpoint's pickle as data, building a graph of Value nodes instead of Python
 * objects. run() reads one opcode at a time and works on a value stack, a list of marks and a
 * memo, as the pickle machine does. Names of Python objects go through global(), which knows a
 * short list; reduce() and persistent() then model the few calls and storage references that are
 * accepted. Everything else throws. The nodes belong to the returned Unpickled, and the stack and
 * memo hold plain pointers to them.
 */
#include "asr/primitives/safe_unpickler.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace asr::pickle {

const Value* Value::get(std::string_view key) const {
  // A linear scan over the entries; keys that are not strings are skipped.
  for (const auto& [k, v] : entries)
    if (k->kind == Kind::kString && k->text == key) return v;
  return nullptr;
}

// Good for one run: STOP moves out_ to the caller. While reading, each mark is a stack height no
// greater than the current one, and pop() does not go below the latest mark, so an opcode cannot
// consume values that belong to an enclosing group.
class Unpickler {
 public:
  Unpickler(std::string_view bytes, const std::string& what) : in_(bytes), what_(what) {}

  Unpickled run();

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("Checkpoint recusado: " + what_ + " (" + why + "; nada foi executado)");
  }

  const std::uint8_t* take(std::size_t n) {
    // pos_ stays within the input, so the subtraction cannot wrap. fail() does not return, which
    // lets callers use the pointer without a check.
    if (n > in_.size() - pos_) fail("pickle truncado");
    const auto* p = reinterpret_cast<const std::uint8_t*>(in_.data() + pos_);
    pos_ += n;
    return p;
  }
  template <typename T>
  T read_le() {
    T v;
    // Copies the bytes in host order, which matches the pickle's little-endian fields on a
    // little-endian processor.
    std::memcpy(&v, take(sizeof(T)), sizeof(T));
    return v;
  }
  std::string read_line() {
    const std::size_t end = in_.find('\n', pos_);
    if (end == std::string_view::npos) fail("pickle truncado");
    std::string s(in_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return s;
  }

  Value* make(Kind kind) {
    // Each node has its own allocation, so pointers on the stack, in the memo and inside other
    // nodes survive the growth of the arena.
    out_.arena_.push_back(std::make_unique<Value>());
    out_.arena_.back()->kind = kind;
    return out_.arena_.back().get();
  }
  void push(const Value* v) { stack_.push_back(v); }
  const Value* pop() {
    if (stack_.size() <= mark_floor()) fail("pilha do pickle vazia");
    const Value* v = stack_.back();
    stack_.pop_back();
    return v;
  }
  // The lowest stack height that may be popped to: the latest open mark, or 0 when there is none.
  std::size_t mark_floor() const { return marks_.empty() ? 0 : marks_.back(); }
  // The values pushed since the last mark, which is removed.
  std::vector<const Value*> pop_mark() {
    if (marks_.empty()) fail("MARK ausente no pickle");
    const std::size_t from = marks_.back();
    marks_.pop_back();
    // With 5 values on the stack and the mark at 2, the last 3 are returned in push order and the
    // stack shrinks to 2.
    std::vector<const Value*> items(stack_.begin() + static_cast<std::ptrdiff_t>(from), stack_.end());
    stack_.resize(from);
    return items;
  }
  // The value under the top one is a container we may change (it came from EMPTY_DICT, etc.).
  Value* mutable_top(Kind kind, const char* op) {
    if (stack_.size() <= mark_floor()) fail(std::string(op) + " sem destino");
    // The const_cast is valid because make() creates every node as a non-const object. The node
    // stays on the stack, and other references to it see the change.
    auto* v = const_cast<Value*>(stack_.back());
    if (v->kind != kind) fail(std::string(op) + " aplicado a um objeto de outro tipo");
    return v;
  }

  const Value* global(const std::string& module, const std::string& name);
  const Value* reduce(const Value& callable, const Value& args);
  const Value* persistent(const Value& pid);
  static std::int64_t as_int(const Value* v, bool& ok) {
    // A bool is accepted as an integer, as in Python. When ok comes back false the returned number
    // has no meaning.
    ok = v->kind == Kind::kInt || v->kind == Kind::kBool;
    return v->kind == Kind::kBool ? v->boolean : v->integer;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::string what_;
  Unpickled out_;
  std::vector<const Value*> stack_;
  std::vector<std::size_t> marks_;
  std::unordered_map<std::uint32_t, const Value*> memo_;
};

const Value* Unpickler::global(const std::string& module, const std::string& name) {
  struct Allowed {
    const char* module;
    const char* name;
    Global global;
  };
  static const Allowed allowed[] = {
      {"collections", "OrderedDict", Global::kOrderedDict},
      {"torch._utils", "_rebuild_tensor_v2", Global::kRebuildTensor},
      {"torch._utils", "_rebuild_parameter", Global::kRebuildParameter},
      {"torch", "HalfStorage", Global::kHalfStorage},
      {"torch", "FloatStorage", Global::kFloatStorage},
      {"torch", "BFloat16Storage", Global::kBFloat16Storage},
  };
  // Module and name must both match exactly. The result holds just an enum value; no Python code
  // is imported or looked up.
  for (const auto& a : allowed) {
    if (module == a.module && name == a.name) {
      Value* v = make(Kind::kGlobal);
      v->global = a.global;
      return v;
    }
  }
  std::string shown = module + "." + name;
  // The name comes from the file, so it is cut to 80 characters and its control characters are
  // replaced, which keeps the error message short and on one line.
  if (shown.size() > 80) shown = shown.substr(0, 80) + "...";
  for (auto& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  fail("o pickle pede o objeto Python '" + shown + "', que não é permitido num checkpoint de modelo");
}

const Value* Unpickler::persistent(const Value& pid) {
  // ('storage', <storage type>, key, location, element count)
  if (pid.kind != Kind::kTuple || pid.items.size() != 5 || pid.items[0]->kind != Kind::kString ||
      pid.items[0]->text != "storage" || pid.items[1]->kind != Kind::kGlobal || pid.items[2]->kind != Kind::kString ||
      pid.items[4]->kind != Kind::kInt)
    fail("referência persistente que não é um armazenamento de tensor");
  Value* s = make(Kind::kStorage);
  // The element type comes from the storage class named in the tuple. Item 3, the location, is
  // ignored. The node records the key and the element count; no tensor bytes are read here.
  switch (pid.items[1]->global) {
    case Global::kHalfStorage: s->type = DataType::kFloat16; break;
    case Global::kFloatStorage: s->type = DataType::kFloat32; break;
    case Global::kBFloat16Storage: s->type = DataType::kBFloat16; break;
    default: fail("tipo de armazenamento desconhecido");
  }
  s->text = pid.items[2]->text;
  s->count = pid.items[4]->integer;
  if (s->count < 0) fail("armazenamento com tamanho negativo");
  return s;
}

const Value* Unpickler::reduce(const Value& callable, const Value& args) {
  // A call needs a listed global and an argument tuple; the switch then builds the node such a
  // call would yield.
  if (callable.kind != Kind::kGlobal || args.kind != Kind::kTuple) fail("chamada não permitida no pickle");
  const auto& a = args.items;
  switch (callable.global) {
    case Global::kOrderedDict:
      if (!a.empty()) fail("OrderedDict com argumentos");
      // Starts empty; SETITEM or SETITEMS fills it later.
      return make(Kind::kDict);
    case Global::kRebuildTensor: {
      // (storage, storage_offset, size, stride, requires_grad, backward_hooks[, metadata])
      if (a.size() < 6 || a.size() > 7 || a[0]->kind != Kind::kStorage || a[1]->kind != Kind::kInt ||
          a[2]->kind != Kind::kTuple || a[3]->kind != Kind::kTuple || a[2]->items.size() != a[3]->items.size())
        fail("argumentos inválidos para _rebuild_tensor_v2");
      if (a[2]->items.size() > 8) fail("tensor com mais de 8 dimensões");
      Value* t = make(Kind::kTensor);
      // The tensor keeps a pointer to its storage node and copies its type, so several tensors can
      // share one storage. Arguments from the fifth on are not used.
      t->storage = a[0];
      t->type = a[0]->type;
      t->offset = a[1]->integer;
      for (std::size_t i = 0; i < a[2]->items.size(); ++i) {
        bool ok1 = false, ok2 = false;
        t->shape.push_back(as_int(a[2]->items[i], ok1));
        t->stride.push_back(as_int(a[3]->items[i], ok2));
        // The numbers were already appended, but fail() throws, so a half-filled tensor is not
        // returned.
        if (!ok1 || !ok2) fail("forma de tensor que não é de inteiros");
      }
      return t;
    }
    case Global::kRebuildParameter:
      // (tensor, requires_grad, backward_hooks)
      if (a.size() != 3 || a[0]->kind != Kind::kTensor) fail("argumentos inválidos para _rebuild_parameter");
      // A parameter is represented by its tensor; the other two arguments are dropped.
      return a[0];
    default: fail("tipo de armazenamento chamado como função");
  }
}

Unpickled Unpickler::run() {
  constexpr std::size_t kMaxStack = 1u << 20;
  for (;;) {
    // An opcode adds at most one value, so checking once per round keeps the stack within one of
    // the limit.
    if (stack_.size() > kMaxStack) fail("pilha do pickle grande demais");
    // Input that ends without STOP fails here as truncated, so the loop ends either at STOP or by
    // an exception.
    const std::uint8_t op = *take(1);
    switch (op) {
      case 0x80: take(1); break;  // PROTO
      case 0x95: take(8); break;  // FRAME: a size hint only
      case '.': {                 // STOP
        // A well-formed pickle leaves exactly its result and no open mark.
        if (stack_.size() != 1 || !marks_.empty()) fail("pickle terminado com a pilha inconsistente");
        out_.root_ = stack_.back();
        return std::move(out_);
      }
      case '}': push(make(Kind::kDict)); break;
      case ']': push(make(Kind::kList)); break;
      case ')': push(make(Kind::kTuple)); break;
      case '(': marks_.push_back(stack_.size()); break;
      case 't': {
        Value* t = make(Kind::kTuple);
        t->items = pop_mark();
        push(t);
        break;
      }
      case 0x85:
      case 0x86:
      case 0x87: {  // TUPLE1..3
        // The opcodes are consecutive, so 0x86 gives n = 2. The values keep their push order in
        // the tuple.
        const std::size_t n = op - 0x84u;
        if (stack_.size() < mark_floor() + n) fail("pilha do pickle vazia");
        Value* t = make(Kind::kTuple);
        t->items.assign(stack_.end() - static_cast<std::ptrdiff_t>(n), stack_.end());
        stack_.resize(stack_.size() - n);
        push(t);
        break;
      }
      case 'N': push(make(Kind::kNone)); break;
      case 0x88:
      case 0x89: {
        Value* b = make(Kind::kBool);
        b->boolean = op == 0x88;
        push(b);
        break;
      }
      case 'J':
      case 'K':
      case 'M': {
        Value* v = make(Kind::kInt);
        // J is signed and 4 bytes long, K and M are unsigned with 1 and 2 bytes: the byte 0xff
        // after K is 255, while four of them after J are -1.
        v->integer = op == 'J'   ? read_le<std::int32_t>()
                     : op == 'K' ? read_le<std::uint8_t>()
                                 : read_le<std::uint16_t>();
        push(v);
        break;
      }
      case 0x8a: {  // LONG1: little-endian two's complement of n bytes
        const std::uint8_t n = *take(1);
        if (n > 8) fail("inteiro grande demais no pickle");
        const std::uint8_t* p = take(n);
        std::uint64_t u = 0;
        for (int i = n - 1; i >= 0; --i) u = (u << 8) | p[i];
        // Extends the sign when fewer than 8 bytes were given. The bytes 00 ff give u = 0xff00;
        // the top bit of the last byte is set, so the upper 48 bits are filled and the result is
        // -256. With n = 8 there is nothing to extend, and a shift by 64 would be undefined; n = 0
        // means zero.
        if (n > 0 && n < 8 && (p[n - 1] & 0x80)) u |= ~std::uint64_t{0} << (8 * n);
        Value* v = make(Kind::kInt);
        v->integer = static_cast<std::int64_t>(u);
        push(v);
        break;
      }
      case 'G': {  // BINFLOAT, big-endian
        const std::uint8_t* p = take(8);
        std::uint64_t u = 0;
        // Assembling the bytes by shifts yields the right integer whatever the host order; the
        // copy below then reinterprets its bits as a double.
        for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
        Value* v = make(Kind::kFloat);
        std::memcpy(&v->real, &u, 8);
        push(v);
        break;
      }
      case 'X':
      case 0x8c: {  // BINUNICODE, SHORT_BINUNICODE
        const std::size_t n = op == 'X' ? read_le<std::uint32_t>() : read_le<std::uint8_t>();
        // The length is checked against the input before any text is allocated, so a false length
        // throws here.
        const auto* p = take(n);
        Value* v = make(Kind::kString);
        v->text.assign(reinterpret_cast<const char*>(p), n);
        push(v);
        break;
      }
      case 'c': {  // GLOBAL "module\nname\n"
        const std::string module = read_line();
        const std::string name = read_line();
        push(global(module, name));
        break;
      }
      case 0x93: {  // STACK_GLOBAL
        // The name was pushed last, so it comes off first. Both forms of GLOBAL end in the same
        // list check.
        const Value* name = pop();
        const Value* module = pop();
        if (module->kind != Kind::kString || name->kind != Kind::kString) fail("STACK_GLOBAL sem nomes");
        push(global(module->text, name->text));
        break;
      }
      case 'q':
      case 'r':
      case 0x94: {  // BINPUT, LONG_BINPUT, MEMOIZE
        // MEMOIZE carries no key and uses the current memo size, so the first value stored gets 0,
        // the next 1.
        const std::uint32_t key = op == 'q'   ? read_le<std::uint8_t>()
                                  : op == 'r' ? read_le<std::uint32_t>()
                                              : static_cast<std::uint32_t>(memo_.size());
        if (stack_.size() <= mark_floor()) fail("pilha do pickle vazia");
        // The value is remembered but stays on the stack.
        memo_[key] = stack_.back();
        break;
      }
      case 'h':
      case 'j': {  // BINGET, LONG_BINGET
        const std::uint32_t key = op == 'h' ? read_le<std::uint8_t>() : read_le<std::uint32_t>();
        const auto it = memo_.find(key);
        if (it == memo_.end()) fail("referência a um valor inexistente no pickle");
        // Pushes the same node, not a copy: a dict filled after it was memoized shows its entries
        // through every reference.
        push(it->second);
        break;
      }
      case 'Q': {  // BINPERSID
        const Value* pid = pop();
        push(persistent(*pid));
        break;
      }
      case 'R': {  // REDUCE
        // Arguments lie above the callable, so they are popped first.
        const Value* args = pop();
        const Value* callable = pop();
        push(reduce(*callable, *args));
        break;
      }
      case 'b': {  // BUILD: only the attributes an OrderedDict state dict carries (_metadata)
        const Value* state = pop();
        (void)state;
        // The state is discarded. This call just checks that the target is a dict, which stays on
        // the stack unchanged.
        mutable_top(Kind::kDict, "BUILD");
        break;
      }
      case 's': {  // SETITEM
        const Value* value = pop();
        const Value* key = pop();
        mutable_top(Kind::kDict, "SETITEM")->entries.emplace_back(key, value);
        break;
      }
      case 'u': {  // SETITEMS
        // Removing the marked values first brings the dict to the top for mutable_top().
        auto items = pop_mark();
        // An even count keeps items[i + 1] in range below: k1 v1 k2 v2 makes two entries.
        if (items.size() % 2 != 0) fail("SETITEMS com número ímpar de valores");
        Value* d = mutable_top(Kind::kDict, "SETITEMS");
        for (std::size_t i = 0; i < items.size(); i += 2) d->entries.emplace_back(items[i], items[i + 1]);
        break;
      }
      case 'a': {  // APPEND
        const Value* value = pop();
        mutable_top(Kind::kList, "APPEND")->items.push_back(value);
        break;
      }
      case 'e': {  // APPENDS
        auto items = pop_mark();
        Value* l = mutable_top(Kind::kList, "APPENDS");
        l->items.insert(l->items.end(), items.begin(), items.end());
        break;
      }
      default: {
        static const char* hex = "0123456789abcdef";
        // Prints the opcode as two hex digits, high half first: 0x81 takes hex[8] and hex[1].
        fail(std::string("código de operação 0x") + hex[op >> 4] + hex[op & 15] +
             " do pickle não é permitido num checkpoint de modelo");
      }
    }
  }
}

Unpickled unpickle(std::string_view bytes, const std::string& what) {
  // A state dict's pickle is small (about 200 kB for the largest Whisper); every opcode may make
  // a value, so the size bounds the memory the reading takes.
  constexpr std::size_t kMaxBytes = 4u << 20;
  if (bytes.size() > kMaxBytes)
    throw std::runtime_error("Checkpoint recusado: " + what + " (pickle de " + std::to_string(bytes.size()) +
                             " bytes, grande demais para um checkpoint de modelo; nada foi executado)");
  // Strings are copied into the nodes, so the result stays valid after `bytes` is gone.
  return Unpickler(bytes, what).run();
}

}  // namespace asr::pickle
