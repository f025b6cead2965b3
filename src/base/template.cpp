/*
 * Prints parse-tree nodes back as template source and implements the public Template entry points
 * over a shared TemplateSet. parse checks the registered functions, fills a new set with them and
 * the escaping and step options, and lets parseInto add the trees. Every execute overload and
 * render end in executeTemplate, which looks up a tree by name and hands it to executeTree. The
 * text() methods rebuild source recursively, each node printing its children, and location turns a
 * node's byte offset into name:line:column for messages.
 */
#include "base/template.hpp"

#include <algorithm>
#include <ostream>

#include "base/template_tree.hpp"

namespace velto::base::tmpl {

namespace detail {

// ---- nodes written back as source, as Go's parse nodes print ----

std::string ListNode::text() const {
  std::string out;
  // Nodes are printed back to back with nothing between them.
  for (const auto& n : nodes) out += n->text();
  return out;
}

std::string VariableNode::text() const {
  std::string out;
  // Segments are joined with dots and none in front; FieldNode below puts a dot before each one,
  // so {"A", "B"} prints .A.B.
  for (size_t i = 0; i < ident.size(); ++i) {
    if (i > 0) out += '.';
    out += ident[i];
  }
  return out;
}

std::string FieldNode::text() const {
  std::string out;
  for (const auto& id : ident) out += "." + id;
  return out;
}

std::string CommandNode::text() const {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    // A pipeline used as an argument is parenthesised so the printed command groups the same way.
    if (args[i]->type == NodeType::Pipe)
      out += "(" + args[i]->text() + ")";
    else
      out += args[i]->text();
  }
  return out;
}

std::string PipeNode::text() const {
  std::string out;
  // Declared variables come first, comma-separated, then = for assignment or := for declaration.
  if (!decl.empty()) {
    for (size_t i = 0; i < decl.size(); ++i) {
      if (i > 0) out += ", ";
      out += decl[i]->text();
    }
    out += isAssign ? " = " : " := ";
  }
  for (size_t i = 0; i < cmds.size(); ++i) {
    if (i > 0) out += " | ";
    out += cmds[i]->text();
  }
  return out;
}

std::string ChainNode::text() const {
  // The chained node is parenthesised only when it is a pipeline.
  std::string out = node->type == NodeType::Pipe ? "(" + node->text() + ")" : node->text();
  for (const auto& f : fields) out += "." + f;
  return out;
}

std::string BranchNode::text() const {
  // Any branch type other than If and Range prints as with.
  const char* word = type == NodeType::If ? "if" : type == NodeType::Range ? "range" : "with";
  std::string out = base::sprintf("{{%s %s}}%s", word, pipe->text(), list->text());
  if (elseList) out += "{{else}}" + elseList->text();
  return out + "{{end}}";
}

std::string TemplateNode::text() const {
  // Without a pipe only the quoted name is printed.
  if (!pipe) return base::sprintf("{{template %q}}", name);
  return base::sprintf("{{template %q %s}}", name, pipe->text());
}

std::string MarkerNode::text() const {
  switch (type) {
    case NodeType::Break: return "{{break}}";
    case NodeType::Continue: return "{{continue}}";
    case NodeType::End: return "{{end}}";
    case NodeType::Else: return "{{else}}";
    case NodeType::Dot: return ".";
    case NodeType::Nil: return "nil";
    default: return "";
  }
}

// Lines count from 1 and columns from 0 in bytes after the last newline; the offset is clamped to
// the source size. Example: offset 7 in "ab\ncd\nxy" gives name:3:1.
std::string Tree::location(const Node& node) const {
  std::string_view before = std::string_view(*source).substr(0, std::min(node.pos, source->size()));
  size_t lastNewline = before.rfind('\n');
  size_t column = lastNewline == std::string_view::npos ? before.size() : before.size() - lastNewline - 1;
  size_t line = 1 + std::count(before.begin(), before.end(), '\n');
  return base::sprintf("%s:%d:%d", parseName, line, column);
}

}  // namespace detail

namespace {

// Letters, '_' and bytes from 0x80 on, with digits allowed after the first byte, so "2x" and "a-b"
// are refused.
bool validFunctionName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    bool letter = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

}  // namespace

Result<Template> Template::parse(std::string_view name, std::string_view text, const Options& options) {
  // Every function is checked before anything is built, so one bad entry rejects the whole parse.
  for (const auto& [fnName, fn] : options.funcs) {
    if (!validFunctionName(fnName)) return fail(base::errorf("function name %q is not a valid identifier", fnName));
    if (!fn.call) return fail(base::errorf("value for %s not a function", fnName));
  }
  // Built mutable here, then held by the Template as const and shared by its copies.
  auto set = std::make_shared<detail::TemplateSet>();
  set->funcs = options.funcs;
  set->escaping = options.escaping;
  set->maxSteps = options.maxSteps;
  if (auto st = detail::parseInto(*set, name, text, options.leftDelim, options.rightDelim); !st)
    return fail(st.error());
  return Template(std::move(set), std::string(name));
}

bool Template::defines(std::string_view name) const { return set_->trees.contains(name); }

Status Template::executeTemplate(const Writer& out, std::string_view name, const Value& data) const {
  // Any template in the set may be named; the error names it together with the template it was
  // requested through.
  auto it = set_->trees.find(name);
  if (it == set_->trees.end())
    return fail(base::errorf("template: no template %q associated with template %q", name, name_));
  return detail::executeTree(*set_, *it->second, data, out);
}

Status Template::executeTemplate(std::string& out, std::string_view name, const Value& data) const {
  // Appending to a string cannot fail, so this writer always returns success.
  return executeTemplate(Writer([&out](std::string_view s) -> Status {
                           out.append(s);
                           return {};
                         }),
                         name, data);
}

Status Template::execute(const Writer& out, const Value& data) const { return executeTemplate(out, name_, data); }

Status Template::execute(std::string& out, const Value& data) const { return executeTemplate(out, name_, data); }

Status Template::execute(std::ostream& out, const Value& data) const {
  return executeTemplate(Writer([&out](std::string_view s) -> Status {
                           out.write(s.data(), static_cast<std::streamsize>(s.size()));
                           // A failed stream stops execution at the first write that fails.
                           if (!out) return fail("write of template output failed");
                           return {};
                         }),
                         name_, data);
}

// Returns the text only on success; on error the partial output is dropped.
Result<std::string> Template::render(const Value& data) const {
  std::string out;
  VELTO_TRY(execute(out, data));
  return out;
}

}  // namespace velto::base::tmpl
