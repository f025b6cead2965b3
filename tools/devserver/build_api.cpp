/*
 * Loads a JSON data file of games and answers the authenticated build requests under /v1/build/
 * from it. loadData parses the file, replaces ${SERVER} throughout, then walks the result with a
 * Checker through readGame and readDistro, which check each object and fill a Game; the first
 * problem found ends loading and is returned with its location. answerBuildRequest then uses the
 * loaded Data read-only: authenticate picks the game from Basic credentials, and the exact path
 * chooses one of four operations that build a JSON Answer from that game's maps and lists.
 */
#include "build_api.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include <fmt/format.h>

namespace velto::devserver {
namespace {

// The placeholder that substituteServer replaces; it is matched literally, and one string may hold
// it several times.
constexpr std::string_view kServerVariable = "${SERVER}";

// Exact, case-sensitive comparison against kPlatforms, so "Android" counts as unknown.
bool isPlatform(std::string_view p) {
  return std::find(std::begin(kPlatforms), std::end(kPlatforms), p) != std::end(kPlatforms);
}

// Searching resumes just after the inserted text, so text that the replacement itself brings in is
// not replaced again; for example, replacing "a" by "aa" in "aa" gives "aaa", then "aaaa", and
// then stops.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

// --- Checking the data file -------------------------------------------------------------

// Walks a parsed data file; the first problem found is kept with the place where it was found.
class Checker {
 public:
  // Fails unless `value` is an object whose keys are all in `allowed` (keys starting with "_" are comments).
  bool object(const Json& value, const std::string& where, std::initializer_list<std::string_view> allowed) {
    if (!value.is_object()) return fail(where, "must be an object");
    for (const auto& [key, unused] : value.items()) {
      if (key.starts_with("_")) continue;
      if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
        return fail(where, fmt::format("unknown key \"{}\"", key));
    }
    return true;
  }

  // The string at `key`; missing is an error when `required`, else it gives "".
  std::optional<std::string> string(const Json& obj, std::string_view key, const std::string& where, bool required) {
    // A missing optional key yields an empty string rather than nullopt, so nullopt from this
    // method always means an error has just been recorded.
    auto it = obj.find(key);
    if (it == obj.end()) {
      if (required) {
        fail(where, fmt::format("missing \"{}\"", key));
        return std::nullopt;
      }
      return std::string();
    }
    if (!it->is_string()) {
      fail(where, fmt::format("\"{}\" must be a string", key));
      return std::nullopt;
    }
    return it->get<std::string>();
  }

  // Fails unless `value` is an object of strings.
  bool stringMap(const Json& value, const std::string& where) {
    if (!value.is_object()) return fail(where, "must be an object of strings");
    for (const auto& [key, v] : value.items())
      if (!v.is_string()) return fail(where, fmt::format("value of \"{}\" must be a string", key));
    return true;
  }

  // Only the first failure is stored and later ones are dropped; returning false lets callers
  // write `return c.fail(...)` and unwind at once.
  bool fail(const std::string& where, std::string_view what) {
    if (error_.empty()) error_ = fmt::format("{}: {}", where, what);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  std::string error_;
};

// Checks one distro object and splits off its parameters.
bool readDistro(Checker& c, const Json& value, const std::string& where, const std::string& platform, Game& game) {
  // Keys are checked before any value, so an unknown key is reported ahead of a missing or
  // mistyped one.
  if (!c.object(value, where,
                {"distro", "platform", "display_name", "description", "game_icon_url", "domains", "bundle_id",
                 "variant_mode", "parameters"}))
    return false;
  auto name = c.string(value, "distro", where, true);
  if (!name) return false;
  if (name->empty()) return c.fail(where, "\"distro\" must not be empty");
  // These optional members are only type-checked here; their values reach the answer through the
  // copy loop further down.
  for (auto key : {"platform", "display_name", "description", "game_icon_url", "bundle_id", "variant_mode"})
    if (!c.string(value, key, where, false)) return false;
  // A distro may repeat the platform of the list it sits in but may not name another one; the
  // string check above ensures the get cannot throw.
  if (auto it = value.find("platform"); it != value.end() && *it != platform)
    return c.fail(where, fmt::format("\"platform\" is \"{}\" in the list of {}", it->get<std::string>(), platform));
  if (auto it = value.find("domains"); it != value.end()) {
    if (!it->is_array() || !std::all_of(it->begin(), it->end(), [](const Json& d) { return d.is_string(); }))
      return c.fail(where, "\"domains\" must be an array of strings");
  }
  // A distro without "parameters" still gets an empty object, so the parameters request finds it
  // and answers 200 with {}.
  Json parameters = Json::object();
  if (auto it = value.find("parameters"); it != value.end()) {
    if (!c.stringMap(*it, where + ".parameters")) return false;
    parameters = *it;
  }
  // The parameters request names a distro but no platform, so a name may appear only once per game.
  if (game.parameters.contains(*name))
    return c.fail(where, fmt::format("distro \"{}\" appears twice in game {}", *name, game.id));
  game.parameters.emplace(*name, std::move(parameters));

  // Served as the build server sends it: name, platform, then the other members in file order.
  Json served = Json::object();
  served["distro"] = *name;
  served["platform"] = platform;
  // Keys beginning with "_" are left out of the served object, and so are the parameters, which
  // live apart in game.parameters.
  for (const auto& [key, v] : value.items())
    if (key != "distro" && key != "platform" && key != "parameters" && !key.starts_with("_")) served[key] = v;
  game.distros[platform].push_back(std::move(served));
  return true;
}

bool readGame(Checker& c, const Json& value, const std::string& where, Game& game) {
  // Required strings are read in order, and reading stops at the first one that fails; "name" is
  // only type-checked and never stored.
  if (!c.object(value, where, {"game_id", "build_key", "name", "distros", "msa_certs", "signing_keys"})) return false;
  auto id = c.string(value, "game_id", where, true);
  auto key = id ? c.string(value, "build_key", where, true) : std::nullopt;
  if (!id || !key || !c.string(value, "name", where, false)) return false;
  if (id->empty() || key->empty()) return c.fail(where, "\"game_id\" and \"build_key\" must not be empty");
  // The ban keeps credentials unambiguous: authenticate splits user from password at the first
  // colon, so an ID containing a colon could never match.
  if (id->find(':') != std::string::npos) return c.fail(where, "\"game_id\" must not contain ':'");
  game.id = *id;
  game.buildKey = *key;

  if (auto it = value.find("distros"); it != value.end()) {
    if (!it->is_object()) return c.fail(where + ".distros", "must be an object of platform to distro list");
    for (const auto& [platform, list] : it->items()) {
      std::string at = fmt::format("{}.distros.{}", where, platform);
      if (!isPlatform(platform)) return c.fail(at, "unknown platform");
      if (!list.is_array()) return c.fail(at, "must be an array of distros");
      game.distros[platform];  // a platform listed empty still answers with an empty list
      for (std::size_t i = 0; i < list.size(); ++i)
        if (!readDistro(c, list[i], fmt::format("{}[{}]", at, i), platform, game)) return false;
    }
  }

  if (auto it = value.find("msa_certs"); it != value.end()) {
    if (!it->is_array()) return c.fail(where + ".msa_certs", "must be an array");
    for (std::size_t i = 0; i < it->size(); ++i) {
      std::string at = fmt::format("{}.msa_certs[{}]", where, i);
      const Json& cert = (*it)[i];
      // Each certificate is served with only its two keys, so "_" comment keys in the file never
      // reach clients.
      if (!c.object(cert, at, {"bundle_id", "cert_pem"})) return false;
      if (!c.string(cert, "bundle_id", at, true) || !c.string(cert, "cert_pem", at, true)) return false;
      Json served = Json::object();
      served["bundle_id"] = cert["bundle_id"];
      served["cert_pem"] = cert["cert_pem"];
      game.msaCerts.push_back(std::move(served));
    }
  }

  if (auto it = value.find("signing_keys"); it != value.end()) {
    if (!it->is_array()) return c.fail(where + ".signing_keys", "must be an array");
    for (std::size_t i = 0; i < it->size(); ++i) {
      std::string at = fmt::format("{}.signing_keys[{}]", where, i);
      const Json& entry = (*it)[i];
      if (!c.object(entry, at, {"platform", "type", "signing_key"})) return false;
      auto platform = c.string(entry, "platform", at, true);
      // "type" is optional and reads as "" when missing; the platform and type pair must be unique
      // because getSigningKey compares both exactly.
      auto type = platform ? c.string(entry, "type", at, false) : std::nullopt;
      if (!platform || !type) return false;
      if (!isPlatform(*platform)) return c.fail(at, fmt::format("unknown platform \"{}\"", *platform));
      auto keyIt = entry.find("signing_key");
      // The key object is stored and served as written, without any check of its contents.
      if (keyIt == entry.end() || !keyIt->is_object()) return c.fail(at, "\"signing_key\" must be an object");
      for (const auto& other : game.signingKeys)
        if (other.platform == *platform && other.type == *type)
          return c.fail(at, fmt::format("a second key for platform {} and type \"{}\"", *platform, *type));
      game.signingKeys.push_back({*platform, *type, *keyIt});
    }
  }
  return true;
}

// --- Authentication -----------------------------------------------------------------------

// Decodes standard Base64 (RFC 4648, padding optional); nullopt for anything else.
std::optional<std::string> decodeBase64(std::string_view in) {
  // Built on first use: each alphabet character maps to its 6-bit value and every other byte to
  // -1, which rejects whitespace, '-' and '_', and any '=' left inside the text.
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return t;
  }();
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char ch : in) {
    int v = table[static_cast<unsigned char>(ch)];
    if (v < 0) return std::nullopt;
    // Bits collect six at a time and a byte is emitted whenever eight are available; bits already
    // sent are masked off by & 0xff.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  // After the loop count is 0, 2, 4 or 6: four characters make exactly three bytes, three leave 2
  // spare bits and two leave 4, which are dropped, while five make three bytes with 6 left over,
  // which is rejected.
  if (count >= 6) return std::nullopt;  // a single dangling character cannot come from whole bytes
  return out;
}

// The game whose ID and build key the request's Basic authentication names, or the 401 answer.
std::expected<const Game*, Answer> authenticate(const Data& data, const httplib::Request& req) {
  // Every refusal carries the same WWW-Authenticate challenge, so a client is told to retry with
  // Basic credentials.
  auto refuse = [](std::string_view message) {
    Answer a = errorAnswer(401, "Unauthorized", message);
    a.headers.emplace_back("WWW-Authenticate", "Basic realm=\"velto build server\"");
    return std::unexpected(std::move(a));
  };
  std::string header = req.get_header_value("Authorization");
  if (header.empty()) return refuse("missing basic authentication");
  constexpr std::string_view scheme = "Basic ";
  // The scheme is compared without regard to case, and the header must be longer than "Basic ", so
  // an empty credential part is refused before decoding.
  if (header.size() <= scheme.size() || !std::equal(scheme.begin(), scheme.end(), header.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      }))
    return refuse("authorization must use the Basic scheme");
  auto decoded = decodeBase64(std::string_view(header).substr(scheme.size()));
  if (!decoded || decoded->find(':') == std::string::npos) return refuse("malformed basic authentication");
  // Split at the first colon: the user is the game ID, and the password keeps any further colons.
  std::string user = decoded->substr(0, decoded->find(':'));
  std::string password = decoded->substr(decoded->find(':') + 1);
  // IDs are unique after loadData, so the loop stops at the first ID match; a wrong key and an
  // unknown ID get the same message.
  for (const auto& game : data.games)
    if (game.id == user) {
      if (game.buildKey == password) return &game;
      break;
    }
  return refuse("invalid game id or build key");
}

// --- The four operations ------------------------------------------------------------------

std::expected<std::string, Answer> requiredParam(const httplib::Request& req, const char* name) {
  // Only absence is a 400; a parameter given with an empty value passes here.
  if (!req.has_param(name))
    return std::unexpected(errorAnswer(400, "InvalidArgument", fmt::format("missing query parameter \"{}\"", name)));
  return req.get_param_value(name);
}

Answer listDistros(const Game& game, const httplib::Request& req) {
  auto platform = requiredParam(req, "platform");
  if (!platform) return platform.error();
  // An unknown platform is a 400, while a known platform with no distros in the file is a 200 with
  // an empty list.
  if (!isPlatform(*platform))
    return errorAnswer(400, "InvalidArgument", fmt::format("unknown platform \"{}\"", *platform));
  Json distros = Json::array();
  if (auto it = game.distros.find(*platform); it != game.distros.end())
    for (const auto& d : it->second) distros.push_back(d);
  return jsonAnswer(200, Json{{"distros", std::move(distros)}});
}

Answer listParameters(const Game& game, const httplib::Request& req) {
  auto distro = requiredParam(req, "distro");
  if (!distro) return distro.error();
  auto it = game.parameters.find(*distro);
  // Lookup is by name alone; a name not found in this game gives 404 even if another game has it.
  if (it == game.parameters.end()) return errorAnswer(404, "NotFound", fmt::format("distro \"{}\" not found", *distro));
  return jsonAnswer(200, Json{{"distro", *distro}, {"parameters", it->second}});
}

Answer listMsaCerts(const Game& game, const httplib::Request& req) {
  std::string bundleId = req.get_param_value("bundle_id");  // empty: all certificates of the game
  Json certs = Json::array();
  // Otherwise only certificates whose bundle_id equals the parameter exactly are kept, in file
  // order; no match is still a 200 with an empty list.
  for (const auto& cert : game.msaCerts)
    if (bundleId.empty() || cert["bundle_id"] == bundleId) certs.push_back(cert);
  return jsonAnswer(200, Json{{"msa_certs", std::move(certs)}});
}

Answer getSigningKey(const Game& game, const httplib::Request& req) {
  auto platform = requiredParam(req, "platform");
  if (!platform) return platform.error();
  if (!isPlatform(*platform))
    return errorAnswer(400, "InvalidArgument", fmt::format("unknown platform \"{}\"", *platform));
  // A missing type reads as "", which matches only entries stored without a type; there is no
  // fallback to an entry of another type.
  std::string type = req.get_param_value("type");
  for (const auto& entry : game.signingKeys)
    if (entry.platform == *platform && entry.type == type)
      return jsonAnswer(200, Json{{"platform", *platform}, {"signing_key", entry.signingKey}});
  // The message names the type only when one was asked for.
  if (type.empty()) return errorAnswer(404, "NotFound", fmt::format("no signing key for platform {}", *platform));
  return errorAnswer(404, "NotFound", fmt::format("no signing key of type \"{}\" for platform {}", type, *platform));
}

}  // namespace

// Recurses through arrays and objects; numbers, booleans and null are left as they are.
void substituteServer(Json& value, std::string_view serverUrl) {
  if (value.is_string()) {
    auto& s = value.get_ref<std::string&>();
    replaceAll(s, kServerVariable, serverUrl);
  } else if (value.is_array()) {
    for (auto& item : value) substituteServer(item, serverUrl);
  } else if (value.is_object()) {
    // Objects are rebuilt because a key cannot be renamed in place; if two keys become equal after
    // substitution, the later value replaces the earlier one.
    Json replaced = Json::object();
    for (auto& [key, item] : value.items()) {
      std::string k = key;
      replaceAll(k, kServerVariable, serverUrl);
      substituteServer(item, serverUrl);
      replaced[k] = std::move(item);
    }
    value = std::move(replaced);
  }
}

Result<Data> loadData(const std::filesystem::path& file, std::string_view serverUrl) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("open {}: {}", file.string(), std::strerror(errno)));
  std::stringstream text;
  text << in.rdbuf();
  // Parsing without exceptions yields a discarded value on bad input, which becomes an error
  // result instead.
  Json root = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return std::unexpected(fmt::format("{}: not valid JSON", file.string()));
  // Substitution runs before any check, so ${SERVER} also works inside keys, and whatever it
  // produces is then checked like any other text.
  substituteServer(root, serverUrl);

  Checker c;
  Data data;
  const std::string where = file.filename().string();
  if (!c.object(root, where, {"games", "faults"})) return std::unexpected(c.error());
  auto games = root.find("games");
  if (games == root.end() || !games->is_array()) return std::unexpected(where + ": \"games\" must be an array");
  std::set<std::string> ids;
  for (std::size_t i = 0; i < games->size(); ++i) {
    Game game;
    std::string at = fmt::format("{}: games[{}]", file.filename().string(), i);
    if (!readGame(c, (*games)[i], at, game)) return std::unexpected(c.error());
    // Duplicates are detected only after the game has been fully read, so a game that is both
    // invalid and repeated reports its own problem first.
    if (!ids.insert(game.id).second) return std::unexpected(fmt::format("{}: game {} appears twice", at, game.id));
    data.games.push_back(std::move(game));
  }
  if (auto it = root.find("faults"); it != root.end()) {
    if (!it->is_array()) return std::unexpected(where + ": \"faults\" must be an array");
    // Only the array shape is checked here; a file without "faults" keeps the empty array that
    // Data starts with.
    data.faults = *it;
  }
  return data;
}

Answer answerBuildRequest(const Data& data, const httplib::Request& req) {
  // Authentication comes before the method and path checks, so without valid credentials every
  // path, even an unknown one, answers 401.
  auto game = authenticate(data, req);
  if (!game) return game.error();
  // HEAD is accepted alongside GET, and both build the same answer.
  if (req.method != "GET" && req.method != "HEAD")
    return errorAnswer(405, "MethodNotAllowed", fmt::format("{} is not allowed on {}", req.method, req.path));
  // Paths are compared exactly, so a trailing slash or a change of case falls through to the 404
  // below.
  if (req.path == "/v1/build/distros") return listDistros(**game, req);
  if (req.path == "/v1/build/parameters") return listParameters(**game, req);
  if (req.path == "/v1/build/msa-certs") return listMsaCerts(**game, req);
  if (req.path == "/v1/build/signing-key") return getSigningKey(**game, req);
  return errorAnswer(404, "NotFound", fmt::format("no operation at {}", req.path));
}

}  // namespace velto::devserver
