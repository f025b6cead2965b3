// Parse trees of the template engine, shared by its parser and its executor; not for use outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/template.hpp"

namespace velto::base::tmpl::detail {

enum class NodeType {
  Text,
  Action,
  If,
  Range,
  With,
  Template,
  Break,
  Continue,
  List,  // statements
  Pipe,
  Command,
  Field,
  Variable,
  Identifier,
  Chain,
  Dot,
  Nil,
  Bool,
  Number,
  String,  // expressions
  End,
  Else,  // markers the parser consumes
};

// A node of the tree; `pos` is its byte offset in the template text, for error positions.
struct Node {
  Node(NodeType type, std::size_t pos) : type(type), pos(pos) {}
  virtual ~Node() = default;
  // The node written back as template source, used as the context of execution errors ("<.x>").
  virtual std::string text() const = 0;

  NodeType type;
  std::size_t pos;
};

using NodePtr = std::unique_ptr<Node>;

struct ListNode final : Node {
  explicit ListNode(std::size_t pos) : Node(NodeType::List, pos) {}
  std::string text() const override;
  std::vector<NodePtr> nodes;
};

struct TextNode final : Node {
  TextNode(std::size_t pos, std::string s) : Node(NodeType::Text, pos), value(std::move(s)) {}
  std::string text() const override { return value; }
  std::string value;
};

// $x, or $x.Field.Other: ident[0] is the variable with its "$".
struct VariableNode final : Node {
  VariableNode(std::size_t pos, std::vector<std::string> ident)
      : Node(NodeType::Variable, pos), ident(std::move(ident)) {}
  std::string text() const override;
  std::vector<std::string> ident;
};

// .Field.Other: the names without dots.
struct FieldNode final : Node {
  FieldNode(std::size_t pos, std::vector<std::string> ident) : Node(NodeType::Field, pos), ident(std::move(ident)) {}
  std::string text() const override;
  std::vector<std::string> ident;
};

struct IdentifierNode final : Node {
  IdentifierNode(std::size_t pos, std::string name) : Node(NodeType::Identifier, pos), name(std::move(name)) {}
  std::string text() const override { return name; }
  std::string name;
};

struct CommandNode final : Node {
  explicit CommandNode(std::size_t pos) : Node(NodeType::Command, pos) {}
  std::string text() const override;
  std::vector<NodePtr> args;  // args[0] is the function, field or operand
};

// A pipeline with optional declarations: "$x := cmd | cmd" or "$i, $e := ..." in a range.
struct PipeNode final : Node {
  explicit PipeNode(std::size_t pos) : Node(NodeType::Pipe, pos) {}
  std::string text() const override;
  bool isAssign = false;  // "=" rather than ":="
  std::vector<std::unique_ptr<VariableNode>> decl;
  std::vector<std::unique_ptr<CommandNode>> cmds;
};

// (pipeline).Field.Other
struct ChainNode final : Node {
  ChainNode(std::size_t pos, NodePtr node) : Node(NodeType::Chain, pos), node(std::move(node)) {}
  std::string text() const override;
  NodePtr node;
  std::vector<std::string> fields;
};

struct ActionNode final : Node {
  ActionNode(std::size_t pos, std::unique_ptr<PipeNode> pipe) : Node(NodeType::Action, pos), pipe(std::move(pipe)) {}
  std::string text() const override { return "{{" + pipe->text() + "}}"; }
  std::unique_ptr<PipeNode> pipe;
};

// if, range and with.
struct BranchNode final : Node {
  BranchNode(NodeType type, std::size_t pos) : Node(type, pos) {}
  std::string text() const override;
  std::unique_ptr<PipeNode> pipe;
  std::unique_ptr<ListNode> list;
  std::unique_ptr<ListNode> elseList;  // may be null
};

struct TemplateNode final : Node {
  TemplateNode(std::size_t pos, std::string name, std::unique_ptr<PipeNode> pipe)
      : Node(NodeType::Template, pos), name(std::move(name)), pipe(std::move(pipe)) {}
  std::string text() const override;
  std::string name;
  std::unique_ptr<PipeNode> pipe;  // may be null
};

// break, continue, end, else, dot and nil: nodes without content.
struct MarkerNode final : Node {
  MarkerNode(NodeType type, std::size_t pos) : Node(type, pos) {}
  std::string text() const override;
};

struct BoolNode final : Node {
  BoolNode(std::size_t pos, bool value) : Node(NodeType::Bool, pos), value(value) {}
  std::string text() const override { return value ? "true" : "false"; }
  bool value;
};

// A number literal with the value its syntax gives: an int ("7", "0x1F", 'a') or a float ("1.5", "1e3").
struct NumberNode final : Node {
  NumberNode(std::size_t pos, std::string source) : Node(NodeType::Number, pos), source(std::move(source)) {}
  std::string text() const override { return source; }
  std::string source;
  Value value;
  bool overflowsInt = false;  // an unsigned value beyond int64, refused when executed
};

struct StringNode final : Node {
  StringNode(std::size_t pos, std::string quoted, std::string value)
      : Node(NodeType::String, pos), quoted(std::move(quoted)), value(std::move(value)) {}
  std::string text() const override { return quoted; }
  std::string quoted;  // as written, with its quotes
  std::string value;
};

// One parsed template: the main one or one from define/block.
struct Tree {
  std::string name;
  std::string parseName;  // the template whose text holds it, for positions in errors
  std::shared_ptr<const std::string> source;
  std::unique_ptr<ListNode> root;

  // "NAME:LINE:COL" of a node (column in bytes from 0, as Go counts).
  std::string location(const Node& node) const;
};

// Everything one parse produced, shared by the Template values that refer to it.
struct TemplateSet {
  std::map<std::string, std::shared_ptr<const Tree>, std::less<>> trees;
  FuncMap funcs;
  Escaping escaping = Escaping::None;
  std::size_t maxSteps = 0;
};

// Parses `text` into `set` (which already holds the options); on failure returns the Go-style error.
Status parseInto(TemplateSet& set, std::string_view name, std::string_view text, std::string_view leftDelim,
                 std::string_view rightDelim);

// Runs the tree `tree` of `set` with `data`, writing through `out`.
Status executeTree(const TemplateSet& set, const Tree& tree, const Value& data, const Writer& out);

// Whether `name` is one of the built-in functions (and, call, eq, html, index, len, print, ...).
bool isBuiltin(std::string_view name);

// Go's fmt.Sprint / Sprintln of several values.
std::string sprint(std::span<const Value> args);
std::string sprintln(std::span<const Value> args);
// The value formatted as by Go's %v.
std::string formatValue(const Value& value);

// html/template's escaping of values in HTML text: htmlEscape's, and + as well.
std::string htmlTextEscape(std::string_view s);

}  // namespace velto::base::tmpl::detail
