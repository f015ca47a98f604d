/*
 * Shortens C++ type names for display and demangles the names the runtime gives for types.
 * reducedTypeName builds a CPPTypeName, whose constructor does all the work: it splits the name
 * into tokens, nests them into a tree by brackets, removes scopes, drops default template
 * arguments, puts in aliases and renders the tree. The stages share FTokens and FRoot and must run
 * in that order. If parsing fails at any point, the name is returned unchanged. demangledTypeName
 * stands apart and does not reduce its result.
 */
#include "Utils/TypeName.h"

#include "Log/Log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Utils
{
namespace
{

// Character classes of the tokeniser.
enum ECharType
{
    ctName,
    ctSpace,
    ctBackquote,
    ctApostrophe,
    ctOpenParen,
    ctCloseParen,
    ctOpenAngle,
    ctCloseAngle,
    ctOpenSquare,
    ctCloseSquare,
    ctComma,
    ctAmpersand,
    ctAsterisk,
    ctColon,
};

enum ETokenType
{
    ttCallingConvention,
    ttClassKey,
    ttQualifier,
    ttIdentifier,
    ttQuotedName,
    ttComma,
    ttReference,
    ttPointer,
    ttScope,
    ttOpeningBracket,
    ttClosingBracket,
    ttRoot,
};

ECharType charType(char c)
{
    switch (c)
    {
    case ' ': return ctSpace;
    case '`': return ctBackquote;
    case '\'': return ctApostrophe;
    case '(': return ctOpenParen;
    case ')': return ctCloseParen;
    case '<': return ctOpenAngle;
    case '>': return ctCloseAngle;
    case '[': return ctOpenSquare;
    case ']': return ctCloseSquare;
    case ',': return ctComma;
    case '&': return ctAmpersand;
    case '*': return ctAsterisk;
    case ':': return ctColon;
    default: return ctName;
    }
}

// GCC's spelling of an unnamed namespace; taken as one quoted name like the backquoted form.
constexpr std::string_view kGccAnonymousNamespace = "(anonymous namespace)";

struct TypeNameToken
{
    ETokenType FType;
    std::string FText;
};

// A node is either a single token, held in FOpeningText alone, or a bracket group with FCompound
// set, whose children stand between the opening and closing text. The root is a group with both
// texts empty. Each node owns its children.
struct TypeNameNode
{
    bool FCompound = false;
    ETokenType FOpeningType = ttRoot;
    std::string FOpeningText;  // the node's text for the rewriting rules
    ETokenType FClosingType = ttRoot;
    std::string FClosingText;
    std::vector<std::unique_ptr<TypeNameNode>> FChildren;

    std::string toString() const;
};

// A space is put between two neighbours only if both are of the kinds accepted here, so "const
// char" stays two words while "char*" and "int,int" are written without spaces.
bool separatedBySpace(const TypeNameNode& node)
{
    if (node.FCompound)
        return false;
    switch (node.FOpeningType)
    {
    case ttCallingConvention:
    case ttQualifier:
    case ttIdentifier:
    case ttQuotedName:
    case ttReference:
        return true;
    default:
        return false;
    }
}

std::string TypeNameNode::toString() const
{
    if (!FCompound)
        return FOpeningText;
    std::string text = FOpeningText;
    for (std::size_t i = 0; i < FChildren.size(); ++i)
    {
        if (i > 0 && separatedBySpace(*FChildren[i - 1]) && separatedBySpace(*FChildren[i]))
            text += ' ';
        text += FChildren[i]->toString();
    }
    text += FClosingText;
    return text;
}

bool isMatchedOpenClose(const std::string& opening, const std::string& closing)
{
    // An empty opening text belongs to the root, so a closing bracket without a partner falls to
    // the default case and fails the parse.
    const ECharType open = opening.empty() ? ctName : charType(opening[0]);
    const ECharType close = closing.empty() ? ctName : charType(closing[0]);
    switch (open)
    {
    case ctBackquote: return close == ctApostrophe;
    case ctOpenParen: return close == ctCloseParen;
    case ctOpenAngle: return close == ctCloseAngle;
    case ctOpenSquare: return close == ctCloseSquare;
    default:
        KX_LOG_GLOBAL(Log::llError) << opening << " is not an open token";
        return false;
    }
}

// Templates whose trailing default arguments are dropped.
const std::set<std::string>& defaultArgumentTemplates()
{
    static const std::set<std::string> names{"allocator", "char_traits", "less"};
    return names;
}

// Template name -> (rendered argument list -> alias).
const std::map<std::string, std::map<std::string, std::string>>& aliases()
{
    // An inner key must be spelled exactly as toString writes the list once scopes and default
    // arguments are gone, brackets included.
    static const std::map<std::string, std::map<std::string, std::string>> table{
        {"basic_string", {{"<char>", "string"}, {"<wchar_t>", "wstring"}}},
        {"basic_stringstream", {{"<char>", "stringstream"}, {"<wchar_t>", "wstringstream"}}},
    };
    return table;
}

// Reduces one name in its constructor: tokens, a bracket tree, then the rewriting rules.
class CPPTypeName
{
public:
    explicit CPPTypeName(const std::string& name);

    const std::string& reducedName() const { return FReducedName; }

    void describe(Log::ObjectDescriber& d) const
    {
        d.field("FOriginalName", FOriginalName);
        d.field("FCurrentTokenValue", FCurrentTokenValue);
        d.field("FReducedName", FReducedName);
    }

private:
    bool buildTokenList();
    void closeCurrentToken();
    bool recursiveBuildParseNode(TypeNameNode& parent, std::size_t& position);
    static void removeScopes(TypeNameNode& node);
    static bool reduceTemplates(TypeNameNode& node);

    std::string FOriginalName;
    std::string FCurrentTokenValue;
    std::string FReducedName;
    std::vector<TypeNameToken> FTokens;
    TypeNameNode FRoot;
};

CPPTypeName::CPPTypeName(const std::string& name) : FOriginalName(name)
{
    FRoot.FCompound = true;
    std::size_t position = 0;
    if (buildTokenList() && recursiveBuildParseNode(FRoot, position) && position >= FTokens.size())
    {
        // Scopes go first because the default argument rule expects the template name directly
        // after a comma. "std::basic_string<char, std::char_traits<char>, std::allocator<char> >"
        // loses its scopes, then allocator and char_traits with their lists, and the remaining
        // "<char>" selects the alias "string".
        removeScopes(FRoot);
        if (reduceTemplates(FRoot))
        {
            FReducedName = FRoot.toString();
            return;
        }
    }
    FReducedName = FOriginalName;
}

// Scans one character at a time with three states: between tokens, in a name, in a quoted name.
// Returns false on text it cannot split, such as a single colon or a quote that closes without
// having opened.
bool CPPTypeName::buildTokenList()
{
    enum EState
    {
        sNone,
        sInName,
        sInQuote
    } state = sNone;
    int quoteDepth = 0;
    const std::size_t length = FOriginalName.size();
    // The position equal to the length counts as a space, which closes a final name.
    for (std::size_t position = 0; position <= length; ++position)
    {
        const char c = position < length ? FOriginalName[position] : ' ';
        // This must be tested before the character switch, which would take the parenthesis as an
        // opening bracket and split the name at its space. At the end position compare sees an
        // empty remainder, which is allowed and never matches.
        if (state != sInQuote && FOriginalName.compare(position, kGccAnonymousNamespace.size(),
                                                       kGccAnonymousNamespace) == 0)
        {
            if (state == sInName)
                closeCurrentToken();
            FTokens.push_back({ttQuotedName, std::string(kGccAnonymousNamespace)});
            position += kGccAnonymousNamespace.size() - 1;
            state = sNone;
            continue;
        }
        switch (charType(c))
        {
        case ctName:
            if (state == sNone)
                state = sInName;
            FCurrentTokenValue += c;
            break;
        case ctSpace:
            if (state == sInQuote)
                FCurrentTokenValue += c;
            else if (state == sInName)
            {
                closeCurrentToken();
                state = sNone;
            }
            break;
        case ctBackquote:
            // Depth is counted so that the apostrophe of an inner quote does not end the outer
            // one.
            if (state == sInQuote)
                ++quoteDepth;
            else
            {
                FCurrentTokenValue += c;
                if (state == sNone)
                {
                    quoteDepth = 1;
                    state = sInQuote;
                }
            }
            break;
        case ctApostrophe:
            if (state != sInQuote)
            {
                KX_LOG_THIS(Log::llError) << "Unexpected quote close at " << position;
                return false;
            }
            if (--quoteDepth == 0)
            {
                FCurrentTokenValue += c;
                closeCurrentToken();
                state = sNone;
            }
            break;
        case ctColon:
            if (state == sInQuote)
            {
                FCurrentTokenValue += c;
                break;
            }
            if (state == sInName)
                closeCurrentToken();
            if (position + 1 == length)
            {
                KX_LOG_THIS(Log::llError) << "Ends with single colon";
                return false;
            }
            if (position + 1 < length && FOriginalName[position + 1] == ':')
            {
                FCurrentTokenValue = "::";
                closeCurrentToken();
                ++position;
                state = sNone;
                break;
            }
            KX_LOG_THIS(Log::llError) << "Single colon at " << position;
            return false;
        default:  // brackets, comma, "&", "*"
            if (state == sInQuote)
            {
                FCurrentTokenValue += c;
                break;
            }
            if (state == sInName)
                closeCurrentToken();
            // Each of these characters is a token by itself, so ">>" closes two nested argument
            // lists.
            FCurrentTokenValue += c;
            closeCurrentToken();
            state = sNone;
            break;
        }
    }
    // A quoted name that never closes cannot be parsed.
    return state != sInQuote;
}

// The first character decides the kind, and words that start like a name are told apart by their
// spelling. Dropped words leave no token, so "class Foo" and "Foo" give the same list. An empty
// value adds nothing.
void CPPTypeName::closeCurrentToken()
{
    std::string text = std::move(FCurrentTokenValue);
    FCurrentTokenValue.clear();
    if (text.empty())
        return;
    ETokenType type = ttIdentifier;
    switch (charType(text[0]))
    {
    case ctName:
        if (text == "__cdecl")
            return;  // calling convention: never kept
        if (text == "class" || text == "struct" || text == "enum")
            return;  // class key: never kept
        type = (text == "const" || text == "volatile") ? ttQualifier : ttIdentifier;
        break;
    case ctBackquote: type = ttQuotedName; break;
    case ctCloseParen:
    case ctCloseAngle:
    case ctCloseSquare: type = ttClosingBracket; break;
    case ctOpenParen:
    case ctOpenAngle:
    case ctOpenSquare: type = ttOpeningBracket; break;
    case ctComma: type = ttComma; break;
    case ctAmpersand: type = ttReference; break;
    case ctAsterisk: type = ttPointer; break;
    case ctColon: type = ttScope; break;
    default: break;
    }
    FTokens.push_back({type, std::move(text)});
}

// position is shared by all levels of the recursion. A nested call returns with it on the closing
// bracket, which the caller stores before its loop steps past. "vector<int>" has four tokens: the
// root keeps vector, the nested call starts at 2 and returns at 3, and the root ends at 4, the
// size of the list.
bool CPPTypeName::recursiveBuildParseNode(TypeNameNode& parent, std::size_t& position)
{
    for (; position < FTokens.size(); ++position)
    {
        const TypeNameToken& token = FTokens[position];
        if (token.FType == ttOpeningBracket)
        {
            auto node = std::make_unique<TypeNameNode>();
            node->FCompound = true;
            node->FOpeningType = token.FType;
            node->FOpeningText = token.FText;
            ++position;
            if (!recursiveBuildParseNode(*node, position) || position >= FTokens.size())
                return false;  // failed inside, or the list ended inside the group
            node->FClosingType = FTokens[position].FType;
            node->FClosingText = FTokens[position].FText;
            parent.FChildren.push_back(std::move(node));
        }
        else if (token.FType == ttClosingBracket)
        {
            if (isMatchedOpenClose(parent.FOpeningText, token.FText))
                return true;
            KX_LOG_THIS(Log::llError) << "Unexpected close " << token.FText << " for open " << parent.FOpeningText;
            return false;
        }
        else
        {
            auto node = std::make_unique<TypeNameNode>();
            node->FOpeningType = token.FType;
            node->FOpeningText = token.FText;
            parent.FChildren.push_back(std::move(node));
        }
    }
    // The list ended: only the root may end this way.
    return &parent == &FRoot;
}

// Removes "name::" pairs, so "a::b::C" becomes C in two rounds. A scope after a template's
// argument list is kept, because no name stands directly before it: "A<int>::B" stays as it is.
// Groups are handled by recursion, so arguments lose their scopes too.
void CPPTypeName::removeScopes(TypeNameNode& node)
{
    auto& children = node.FChildren;
    auto isScope = [&](std::size_t i) {
        return i < children.size() && !children[i]->FCompound && children[i]->FOpeningType == ttScope;
    };
    std::size_t i = 0;
    while (i < children.size())
    {
        TypeNameNode& child = *children[i];
        if (child.FCompound)
        {
            removeScopes(child);
            ++i;
            continue;
        }
        const bool qualifierName = child.FOpeningType == ttIdentifier || child.FOpeningType == ttQuotedName;
        if (qualifierName && isScope(i + 1))
        {
            // i stays where it is because the next child moves into this place. child refers to a
            // destroyed node after the erase and must not be used again.
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i),
                           children.begin() + static_cast<std::ptrdiff_t>(i + 2));
            continue;
        }
        // GCC names a local class after its function: "Outer::function(int)::Local".
        if (child.FOpeningType == ttIdentifier && i + 2 < children.size() && children[i + 1]->FCompound &&
            children[i + 1]->FOpeningText == "(" && isScope(i + 2))
        {
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i),
                           children.begin() + static_cast<std::ptrdiff_t>(i + 3));
            continue;
        }
        ++i;
    }
}

bool CPPTypeName::reduceTemplates(TypeNameNode& node)
{
    if (!node.FCompound)
        return true;
    // Inner groups go first, since an outer argument list is compared in its already reduced form.
    for (auto& child : node.FChildren)
        if (!reduceTemplates(*child))
            return false;

    auto& children = node.FChildren;
    // A droppable argument ends the list as three children: comma, name and its own bracket group.
    // More than three are required so that the first argument stays. "<int,int,less<int>>" has six
    // children and is cut to the three of "<int,int>", where the loop stops.
    if (node.FOpeningText == "<")
    {
        // Default arguments are only removed from the end of the list.
        while (children.size() > 3 && children[children.size() - 3]->FOpeningText == "," &&
               defaultArgumentTemplates().count(children[children.size() - 2]->FOpeningText))
            children.resize(children.size() - 3);
    }

    // Goes from the end so that erasing a list leaves the positions still to be visited unchanged.
    // Each round looks at a name at i - 1 and its possible argument list at i.
    for (std::size_t i = children.size(); i-- > 1;)
    {
        const auto entry = aliases().find(children[i - 1]->FOpeningText);
        if (entry == aliases().end())
            continue;
        const auto alias = entry->second.find(children[i]->toString());
        if (alias == entry->second.end())
            continue;
        children[i - 1]->FOpeningText = alias->second;
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        // Skips the pair in which the new alias would stand as an argument list; the keys begin
        // with "<", so it cannot match.
        --i;
        if (i == 0)
            break;
    }
    return true;
}

}  // namespace

std::string demangledTypeName(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it must be released with free. The
    // returned string copies the text before that happens.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled)
        return type.name();
    return demangled.get();
}

std::string reducedTypeName(const std::string& name)
{
    // The temporary object dies at the end of this statement, so the text behind the reference
    // from reducedName has to be copied into the returned string.
    return CPPTypeName(name).reducedName();
}

}  // namespace Utils
