/*
 * Parses text with embedded "$(name)", "${code}" and "$[id]" forms into a tree of tokens that can
 * be evaluated to a string again and again. tokenize builds the tree through the recursive
 * parseBody. Evaluation then walks it with the caller's VariableSet: it reads variables, runs Lua
 * through the manager or asks the owning translation for another string. A second walk,
 * appendCode, writes the tree as Lua source, which is how the body of a "${...}" form becomes a
 * chunk.
 */
#include "Translation/Token.h"

#include "Translation/LuaCodeWriter.h"
#include "Translation/Translation.h"
#include "Translation/TranslationManager.h"
#include "Translation/VariableSet.h"

namespace Translation
{

// Default inside a code body: the evaluated text goes in as a Lua value, not as source. Literals
// override this, so in "${f($(n))}" the pieces "f(" and ")" are code while the text of n is passed
// as a value.
void Token::appendCode(LuaCodeWriter& code, const VariableSet& variables) const
{
    code.appendValue(evaluate(variables));
}

TokenLiteral::TokenLiteral(Translation* owner, std::string text)
    : Token(tkLiteral, owner), FText(std::move(text))
{
}

std::string TokenLiteral::evaluate(const VariableSet& /*variables*/) const
{
    return FText;
}

void TokenLiteral::appendCode(LuaCodeWriter& code, const VariableSet& /*variables*/) const
{
    code.appendCode(FText);
}

TokenContainer::TokenContainer(Translation* owner, std::vector<std::unique_ptr<Token>> tokens)
    : Token(tkContainer, owner), FTokens(std::move(tokens))
{
}

std::string TokenContainer::evaluate(const VariableSet& variables) const
{
    std::string text;
    text.reserve(64);
    appendTo(text, variables);
    return text;
}

void TokenContainer::appendTo(std::string& out, const VariableSet& variables) const
{
    for (const auto& token : FTokens)
        token->appendTo(out, variables);
}

void TokenContainer::appendCode(LuaCodeWriter& code, const VariableSet& variables) const
{
    for (const auto& token : FTokens)
        token->appendCode(code, variables);
}

TokenWithOperand::TokenWithOperand(EKind kind, Translation* owner, std::unique_ptr<Token> operand)
    : Token(kind, owner), FOperand(std::move(operand))
{
}

// The result refers either to the literal's own text, which saves a copy, or to scratch. The
// caller must therefore keep scratch alive for as long as it uses the reference.
const std::string& TokenWithOperand::operandText(const VariableSet& variables, std::string& scratch) const
{
    if (const std::string* literal = FOperand->literalText())
        return *literal;
    scratch = FOperand->evaluate(variables);
    return scratch;
}

TokenVariable::TokenVariable(Translation* owner, std::unique_ptr<Token> operand)
    : TokenWithOperand(tkVariable, owner, std::move(operand))
{
}

// The caller's variables hide global ones of the same name. Null means that neither set knows the
// name.
const std::string* TokenVariable::value(const std::string& name, const VariableSet& variables) const
{
    if (const std::string* found = variables.lookup(name))
        return found;
    return FOwner->manager()->FGlobalVariables.find(name);
}

std::string TokenVariable::evaluate(const VariableSet& variables) const
{
    std::string scratch;
    const std::string& name = operandText(variables, scratch);
    if (const std::string* found = value(name, variables))
        return *found;
    return "[UDV:" + name + "]";
}

// Must give the same text as evaluate, including the "[UDV:name]" marker for an unknown variable;
// it merely avoids a temporary string.
void TokenVariable::appendTo(std::string& out, const VariableSet& variables) const
{
    std::string scratch;
    const std::string& name = operandText(variables, scratch);
    if (const std::string* found = value(name, variables))
        out += *found;
    else
        out.append("[UDV:").append(name).append("]");
}

TokenCode::TokenCode(Translation* owner, std::unique_ptr<Token> operand)
    : TokenWithOperand(tkCode, owner, std::move(operand))
{
}

std::string TokenCode::evaluate(const VariableSet& variables) const
{
    LuaCodeWriter code;
    FOperand->appendCode(code, variables);
    return FOwner->manager()->evaluateCode(code.code(), variables);
}

TokenStringID::TokenStringID(Translation* owner, std::unique_ptr<Token> operand)
    : TokenWithOperand(tkStringID, owner, std::move(operand))
{
}

std::string TokenStringID::evaluate(const VariableSet& variables) const
{
    std::string scratch;
    // The id may itself be composed: with x = "1", "$[a$(x)]" asks for string "a1". The lookup
    // starts at the translation that owns this token.
    return FOwner->evaluateString(operandText(variables, scratch), variables);
}

namespace
{

constexpr int kEndOfText = -1;

char closingBracket(char opening)
{
    return opening == '(' ? ')' : opening == '{' ? '}' : ']';
}

std::unique_ptr<Token> makeForm(char opening, Translation* owner, std::unique_ptr<Token> body)
{
    if (opening == '(')
        return std::make_unique<TokenVariable>(owner, std::move(body));
    if (opening == '{')
        return std::make_unique<TokenCode>(owner, std::move(body));
    return std::make_unique<TokenStringID>(owner, std::move(body));
}

/// Parses items from position up to the terminator (kEndOfText for the whole value), leaving
/// position on the terminator. Null when the text ends first or nesting is too deep.
std::unique_ptr<Token> parseBody(Translation* owner, const std::string& text, size_t& position,
                                 int terminator, int32_t depth)
{
    if (depth > kMaxTokenNesting)
        return nullptr;
    std::vector<std::unique_ptr<Token>> tokens;
    // Text from runBegin up to position is literal text not yet stored as a token. In "Hi $(n)!"
    // this gives the literal "Hi ", a variable and the literal "!", held by one container.
    size_t runBegin = position;
    const auto flushRun = [&]() {
        if (position > runBegin)
            tokens.push_back(std::make_unique<TokenLiteral>(owner, text.substr(runBegin, position - runBegin)));
    };
    for (;;) {
        if (position == text.size()) {
            // A form such as "$(name" was never closed. The null passes up through every level, so
            // the whole text is rejected.
            if (terminator != kEndOfText)
                return nullptr;
            break;
        }
        const char c = text[position];
        // Plain brackets are not counted, so the first closing one ends the body: "$(a(b)c)" is
        // the variable "a(b" followed by the literal "c)".
        if (terminator != kEndOfText && c == static_cast<char>(terminator))
            break;
        // A "$" at the end of the text or before any other character stays literal text.
        if (c == '$' && position + 1 < text.size() &&
            (text[position + 1] == '(' || text[position + 1] == '{' || text[position + 1] == '[')) {
            flushRun();
            const char opening = text[position + 1];
            position += 2;
            std::unique_ptr<Token> body =
                parseBody(owner, text, position, static_cast<unsigned char>(closingBracket(opening)), depth + 1);
            if (!body)
                return nullptr;
            ++position;  // the closing bracket
            tokens.push_back(makeForm(opening, owner, std::move(body)));
            // The next literal run starts behind the form, so the form's source text never ends up
            // in a literal.
            runBegin = position;
            continue;
        }
        ++position;
    }
    flushRun();
    // An empty text or body still yields a token, so null is left to mean failure.
    if (tokens.empty())
        return std::make_unique<TokenLiteral>(owner, std::string());
    // A lone token needs no container. This also lets a plain name or id stay a literal, which
    // operandText can use without evaluating.
    if (tokens.size() == 1)
        return std::move(tokens.front());
    return std::make_unique<TokenContainer>(owner, std::move(tokens));
}

}  // namespace

std::unique_ptr<Token> tokenize(Translation* owner, const std::string& text)
{
    size_t position = 0;
    return parseBody(owner, text, position, kEndOfText, 0);
}

}  // namespace Translation
