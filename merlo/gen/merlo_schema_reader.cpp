// Reading the schema data file (EXPRESS-like notation) and its registration table into the model.
#include "merlo/gen/merlo_schema_reader.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "merlo/gen/merlo_schema_check.h"
#include "merlo/gen/merlo_sha256.h"

namespace {

// Turns the two input texts into one schema model. The data file is cut into tokens and parsed by
// recursive descent, while the table is read line by line. Order matters: the parser fills the
// vectors, the index then maps names to positions, and only with those maps can the table's lines
// find the attributes and entities they change. The consistency check runs last because it needs
// both the types and their registrations. Every step reports failure by returning false with a
// message, and the schema may then be partly filled.
struct Token {
    std::string text;  // identifiers upper- or lower-case as written; punctuation as one character
    int line = 0;
};

// Splits the data file into identifiers and the punctuation ( ) , ; : = \ . ; "--" starts a comment.
std::vector<Token> tokenize(const std::string& s)
{
    std::vector<Token> out;
    int line = 1;
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        // Newlines are tested before other white space, since isspace accepts them too and the
        // line count would be lost.
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            // The cast to unsigned char is needed because the character tests are undefined for
            // negative values, which plain char can hold for bytes above 127.
            ++i;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            // A run of letters, digits and underscores is one token, so a name may also start with
            // a digit. "a : REAL;" gives the four tokens "a", ":", "REAL" and ";".
            size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
            out.push_back({s.substr(i, j - i), line});
            i = j;
        } else {
            // Any other character becomes a token of its own without complaint; one that the
            // notation has no use for is refused later, when the parser expects something else.
            out.push_back({std::string(1, c), line});
            ++i;
        }
    }
    return out;
}

bool isAggregateWord(const std::string& w) { return w == "LIST" || w == "SET" || w == "BAG" || w == "ARRAY"; }

// Recursive descent with one token of lookahead. The step that fails sets msg_ and returns false,
// the callers pass the false up, and parse() adds the file name and line once at the top. Finished
// definitions are appended to the schema as they are read.
class DataParser {
public:
    DataParser(std::vector<Token> tokens, std::string name, MerloSchema& schema)
        : t_(std::move(tokens)), name_(std::move(name)), schema_(schema)
    {
    }

    bool parse(std::string& error)
    {
        if (!expect("SCHEMA") || !ident(schema_.name) || !expect(";")) return fail(error);
        // Parsing stops in front of END_SCHEMA; whatever follows that word is not looked at.
        while (!at("END_SCHEMA")) {
            if (atEnd()) {
                msg_ = "END_SCHEMA missing";
                return fail(error);
            }
            bool ok = at("TYPE") ? parseType() : at("ENTITY") ? parseEntity() : unexpected();
            if (!ok) return fail(error);
        }
        return true;
    }

private:
    bool atEnd() const { return pos_ >= t_.size(); }
    bool at(const char* w) const { return !atEnd() && t_[pos_].text == w; }
    // Past the last token the line of that token is used, and 1 for an input without tokens, so an
    // error at the end of the file still has a line to name.
    int line() const { return atEnd() ? (t_.empty() ? 1 : t_.back().line) : t_[pos_].line; }
    bool unexpected()
    {
        msg_ = "unexpected '" + (atEnd() ? std::string("end of file") : t_[pos_].text) + "'";
        return false;
    }
    bool expect(const char* w)
    {
        if (!at(w)) {
            msg_ = std::string("expected '") + w + "'" +
                   (atEnd() ? std::string(" at end of file") : ", found '" + t_[pos_].text + "'");
            return false;
        }
        // The position moves only on a match. After a failure it still stands on the offending
        // token, which is where fail() takes its line number from.
        ++pos_;
        return true;
    }
    bool ident(std::string& out)
    {
        // Keywords are not reserved: any word passes as a name, so callers must test for optional
        // keywords such as OPTIONAL before they ask for a name.
        if (atEnd() || !(std::isalnum(static_cast<unsigned char>(t_[pos_].text[0])) || t_[pos_].text[0] == '_')) {
            msg_ = "expected a name";
            return false;
        }
        out = t_[pos_++].text;
        return true;
    }
    bool fail(std::string& error)
    {
        error = name_ + ":" + std::to_string(line()) + ": " + msg_;
        return false;
    }
    // "( a, b, c )"; an empty list is allowed (a select whose alternatives are unknown).
    bool nameList(std::vector<std::string>& out)
    {
        if (!expect("(")) return false;
        // The closing bracket is known to be there, so this call succeeds and serves to step over
        // it.
        if (at(")")) return expect(")");
        for (;;) {
            std::string n;
            if (!ident(n)) return false;
            out.push_back(n);
            if (at(",")) {
                // After a comma another name is required, so "( a, )" fails in ident().
                ++pos_;
                continue;
            }
            return expect(")");
        }
    }
    // "( a, e.b, ... )": names, each maybe qualified by the entity that declares it.
    bool dottedNameList(std::vector<std::string>& out)
    {
        if (!expect("(")) return false;
        for (;;) {
            std::string n, attribute;
            // The name is read before any test for the closing bracket, so unlike nameList this
            // refuses an empty list.
            if (!ident(n)) return false;
            if (at(".")) {
                ++pos_;
                if (!ident(attribute)) return false;
                // The two parts are joined again into one string, which merlo_resolve_file_order
                // later splits at the dot.
                n += "." + attribute;
            }
            out.push_back(n);
            if (at(",")) {
                ++pos_;
                continue;
            }
            return expect(")");
        }
    }
    bool typeRef(MerloTypeRef& ref)
    {
        // Levels are gathered from the outside in, and each must be followed by OF; the first word
        // that is no aggregate word is the element type.
        while (!atEnd() && isAggregateWord(t_[pos_].text)) {
            ref.levels.push_back(t_[pos_++].text);
            if (!expect("OF")) return false;
        }
        return ident(ref.name);
    }
    bool parseType()
    {
        // Taken before any token is consumed, so the definition is reported at its TYPE keyword
        // even when it spans several lines.
        int ln = line();
        std::string name;
        if (!expect("TYPE") || !ident(name) || !expect("=")) return false;
        if (at("SELECT")) {
            ++pos_;
            MerloSelect s{name, {}, ln};
            if (!nameList(s.alternatives)) return false;
            schema_.selects.push_back(std::move(s));
        } else if (at("ENUMERATION")) {
            ++pos_;
            MerloEnumeration e{name, {}, ln};
            if (!expect("OF") || !nameList(e.values)) return false;
            // nameList accepts an empty list for the sake of selects, so enumerations need this
            // test of their own.
            if (e.values.empty()) {
                msg_ = "enumeration " + name + " has no value";
                return false;
            }
            schema_.enumerations.push_back(std::move(e));
        } else {
            MerloDefinedType d{name, {}, ln};
            if (!typeRef(d.underlying)) return false;
            schema_.definedTypes.push_back(std::move(d));
        }
        return expect(";");
    }
    bool parseEntity()
    {
        MerloEntity e;
        e.line = line();
        if (!expect("ENTITY") || !ident(e.name)) return false;
        if (at("ABSTRACT")) {
            ++pos_;
            e.abstract = true;
        }
        if (at("SUBTYPE")) {
            ++pos_;
            if (!expect("OF") || !nameList(e.supertypes)) return false;
        }
        if (at("COMPLEX")) {
            ++pos_;
            if (!expect("OF") || !nameList(e.constituents)) return false;
            // An empty list must not pass, because isComplex() is judged by the constituents alone
            // and the entity would then count as an ordinary one.
            if (e.constituents.size() < 2) {
                msg_ = "complex entity " + e.name + " joins fewer than two entities";
                return false;
            }
        }
        if (!expect(";")) return false;
        while (!at("END_ENTITY")) {
            // This cannot match at the end of the input; it is called for the message it sets.
            if (atEnd()) return expect("END_ENTITY");
            int ln = line();
            // FILE_ORDER, DERIVE and SELF are tested before the plain attribute form, so no
            // attribute can bear one of these names.
            if (at("FILE_ORDER")) {
                ++pos_;
                MerloFileOrder order;
                order.line = ln;
                if (!ident(order.protocol) || !dottedNameList(order.attributes) || !expect(";")) return false;
                e.fileOrders.push_back(std::move(order));
                continue;
            }
            bool derived = at("DERIVE");
            if (derived) ++pos_;
            if (derived || at("SELF")) {
                MerloRedeclaration r;
                r.derived = derived;
                // After DERIVE the word SELF is still required, so DERIVE can introduce only a
                // redeclaration and not a new attribute.
                if (!expect("SELF") || !expect("\\") || !ident(r.entity) || !expect(".") || !ident(r.attribute) || !expect(":"))
                    return false;
                if (at("OPTIONAL")) {
                    ++pos_;
                    r.optional = true;
                }
                if (!typeRef(r.type) || !expect(";")) return false;
                e.redeclarations.push_back(std::move(r));
                continue;
            }
            MerloAttribute a;
            a.line = ln;
            if (!ident(a.name) || !expect(":")) return false;
            if (at("OPTIONAL")) {
                ++pos_;
                a.optional = true;
            }
            if (!typeRef(a.type) || !expect(";")) return false;
            // The default spelling; a field line in the table may replace it once the whole data
            // file has been parsed.
            a.cppName = a.name;
            e.attributes.push_back(std::move(a));
        }
        // The loop ends only in front of END_ENTITY, so the word can be skipped without another
        // test.
        ++pos_;
        if (!expect(";")) return false;
        schema_.entities.push_back(std::move(e));
        return true;
    }

    std::vector<Token> t_;
    // Index of the next unread token; equal to the token count at the end of the input.
    size_t pos_ = 0;
    std::string name_;
    std::string msg_;
    // Held by reference, so the schema must outlive the parser.
    MerloSchema& schema_;
};

// Splits at white space only, so the colon of a unit line must stand apart: "unit a : b" gives
// four words, while "unit a:b" gives two and takes "a:b" as the type.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// "entity.attribute" -> the attribute, or null.
MerloAttribute* findAttribute(MerloSchema& schema, const std::string& dotted)
{
    size_t dot = dotted.find('.');
    if (dot == std::string::npos) return nullptr;
    auto it = schema.entityIndex.find(dotted.substr(0, dot));
    if (it == schema.entityIndex.end()) return nullptr;
    // Only attributes the entity declares itself are searched, so an inherited one must be named
    // through its declaring entity. The returned pointer stays good because the table adds no
    // entities or attributes.
    for (MerloAttribute& a : schema.entities[it->second].attributes)
        if (a.name == dotted.substr(dot + 1)) return &a;
    return nullptr;
}

// The registration table: "group G", "unit [TYPE] [: AGGREGATE ...]", "field E.A NAME", "lazy E.A",
// "short ENTITY NAME".
bool parseUnits(const std::string& text, const std::string& name, MerloSchema& schema, std::string& error)
{
    std::istringstream in(text);
    int ln = 0;
    // Kept across the whole table to catch two entities claiming the same short name.
    std::map<std::string, std::string> shortNames;  // short -> long
    auto fail = [&](const std::string& what) {
        error = name + ":" + std::to_string(ln) + ": " + what;
        return false;
    };
    for (std::string line; std::getline(in, line);) {
        ++ln;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        // A known keyword with the wrong number of words fails its branch test and ends in the
        // "cannot read" error below; only unit takes a varying number.
        if (w[0] == "group" && w.size() == 2) {
            schema.groups.push_back({w[1], {}});
        } else if (w[0] == "unit") {
            if (schema.groups.empty()) return fail("unit before any group");
            MerloUnit u;
            u.line = ln;
            size_t i = 1;
            // The type is optional: in "unit : A" the second word is already the colon and the
            // type stays empty.
            if (i < w.size() && w[i] != ":") u.type = w[i++];
            if (i < w.size()) {
                if (w[i] != ":") return fail("expected ':' before the aggregates");
                // For "unit face : A B" the index stands on the colon, at 2, so the aggregates are
                // the words from 3 on.
                u.aggregates.assign(w.begin() + static_cast<long>(i) + 1, w.end());
                if (u.aggregates.empty()) return fail("':' without aggregates");
            }
            if (u.type.empty() && u.aggregates.empty()) return fail("empty unit");
            schema.groups.back().units.push_back(std::move(u));
        } else if (w[0] == "field" && w.size() == 3) {
            MerloAttribute* a = findAttribute(schema, w[1]);
            if (!a) return fail("no attribute " + w[1]);
            a->cppName = w[2];
        } else if (w[0] == "lazy" && w.size() == 2) {
            MerloAttribute* a = findAttribute(schema, w[1]);
            if (!a) return fail("no attribute " + w[1]);
            // An attribute without levels is accepted when its type is a defined type, since an
            // aggregate may stand behind that name.
            if (a->type.levels.empty() && !schema.definedType(a->type.name)) return fail(w[1] + " is not an aggregate");
            a->lazy = true;
        } else if (w[0] == "short" && w.size() == 3) {
            auto it = schema.entityIndex.find(w[1]);
            if (it == schema.entityIndex.end()) return fail("short name of unknown entity " + w[1]);
            MerloEntity& e = schema.entities[it->second];
            if (!e.shortName.empty()) return fail(w[1] + " has two short names");
            // On a clash the map keeps the first owner, which the message then reads back.
            if (!shortNames.emplace(w[2], w[1]).second)
                return fail("short name " + w[2] + " of " + w[1] + " is already that of " + shortNames[w[2]]);
            e.shortName = w[2];
        } else {
            return fail("cannot read '" + line + "'");
        }
    }
    return true;
}

bool readFile(const std::string& path, std::string& text, std::string& error)
{
    // Binary mode keeps the bytes as stored, so the hash does not depend on newline translation.
    // Carriage returns do no harm, as both parsers treat them as white space.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

}  // namespace

bool merlo_read_schema_text(const std::string& dataText, const std::string& dataName, const std::string& unitsText,
                            const std::string& unitsName, MerloSchema& schema, std::string& error)
{
    // A name the caller has already set is kept; otherwise the data name also serves for the
    // messages of the later checks.
    if (schema.dataFile.empty()) schema.dataFile = dataName;
    DataParser parser(tokenize(dataText), dataName, schema);
    if (!parser.parse(error)) return false;
    // This must sit between the two parsers: it needs the finished vectors, and field, lazy and
    // short lines find their targets through the maps it fills.
    if (!merlo_schema_index(schema, error)) return false;
    if (!parseUnits(unitsText, unitsName, schema, error)) return false;
    return merlo_schema_check(schema, error);
}

bool merlo_read_schema_files(const std::string& dataPath, const std::string& unitsPath, MerloSchema& schema,
                             std::string& error)
{
    std::string data, units;
    if (!readFile(dataPath, data, error) || !readFile(unitsPath, units, error)) return false;
    size_t slash = dataPath.find_last_of('/');
    // Only the part after the last slash is kept, so "gen/a.exp" becomes "a.exp" and the recorded
    // name does not change with the directory.
    schema.dataFile = slash == std::string::npos ? dataPath : dataPath.substr(slash + 1);
    // The hash covers the contents of both files, data first, and neither of their paths.
    schema.dataHash = merlo_sha256_hex(data + units);
    size_t uslash = unitsPath.find_last_of('/');
    return merlo_read_schema_text(data, schema.dataFile, units,
                                  uslash == std::string::npos ? unitsPath : unitsPath.substr(uslash + 1), schema, error);
}
