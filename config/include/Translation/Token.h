#pragma once
// The parsed form of a translation text: literal runs and the three bracketed forms
// "$(name)" (a variable), "${code}" (Lua code) and "$[id]" (another string), which nest.
// Evaluation gives texts by value, so a text being composed is never shared with anything
// else that is evaluated meanwhile.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Translation
{

class LuaCodeWriter;
class Translation;
class VariableSet;

class Token
{
public:
    enum EKind : int32_t
    {
        tkLiteral = 0,
        tkContainer = 1,
        tkVariable = 2,
        tkCode = 3,
        tkStringID = 4,
    };

    virtual ~Token() = default;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    /// The text the token stands for with these variables (and the manager's globals).
    [[nodiscard]] virtual std::string evaluate(const VariableSet& variables) const = 0;
    /// Appends the token's text to out (what evaluate gives, without an extra copy where the
    /// token holds the text).
    virtual void appendTo(std::string& out, const VariableSet& variables) const { out += evaluate(variables); }
    /// Appends what the token contributes to the body of a code token: literal text as it
    /// stands (it is the code), and the result of every other form as string data (one Lua
    /// string literal wherever it stands, LuaCodeWriter), so that no value becomes code.
    virtual void appendCode(LuaCodeWriter& code, const VariableSet& variables) const;
    /// The text of a literal token, else null.
    [[nodiscard]] virtual const std::string* literalText() const { return nullptr; }

    [[nodiscard]] EKind kind() const { return FKind; }
    [[nodiscard]] Translation* owner() const { return FOwner; }

protected:
    Token(EKind kind, Translation* owner) : FKind(kind), FOwner(owner) {}

    EKind FKind;
    Translation* FOwner;
};

class TokenLiteral : public Token
{
public:
    TokenLiteral(Translation* owner, std::string text);
    std::string evaluate(const VariableSet& variables) const override;
    void appendTo(std::string& out, const VariableSet& /*variables*/) const override { out += FText; }
    void appendCode(LuaCodeWriter& code, const VariableSet& variables) const override;
    const std::string* literalText() const override { return &FText; }

private:
    std::string FText;
};

class TokenContainer : public Token
{
public:
    TokenContainer(Translation* owner, std::vector<std::unique_ptr<Token>> tokens);
    std::string evaluate(const VariableSet& variables) const override;
    void appendTo(std::string& out, const VariableSet& variables) const override;
    void appendCode(LuaCodeWriter& code, const VariableSet& variables) const override;
    const std::vector<std::unique_ptr<Token>>& tokens() const { return FTokens; }

private:
    std::vector<std::unique_ptr<Token>> FTokens;
};

/// A token whose operand (itself a token tree) gives a name, code or string id.
class TokenWithOperand : public Token
{
public:
    const Token& operand() const { return *FOperand; }

protected:
    TokenWithOperand(EKind kind, Translation* owner, std::unique_ptr<Token> operand);
    /// The operand's text, without a copy when it is a literal.
    const std::string& operandText(const VariableSet& variables, std::string& scratch) const;

    std::unique_ptr<Token> FOperand;
};

/// The value of the variable the operand names: the caller's set (with its parents) first,
/// then the manager's globals, else "[UDV:" + name + "]".
class TokenVariable : public TokenWithOperand
{
public:
    TokenVariable(Translation* owner, std::unique_ptr<Token> operand);
    std::string evaluate(const VariableSet& variables) const override;
    void appendTo(std::string& out, const VariableSet& variables) const override;

private:
    /// The variable's value, or null when no set holds the name.
    const std::string* value(const std::string& name, const VariableSet& variables) const;
};

/// What the operand's Lua code returns (TranslationManager::evaluateCode).
class TokenCode : public TokenWithOperand
{
public:
    TokenCode(Translation* owner, std::unique_ptr<Token> operand);
    std::string evaluate(const VariableSet& variables) const override;
};

/// The text of another string id, resolved in the owner translation.
class TokenStringID : public TokenWithOperand
{
public:
    TokenStringID(Translation* owner, std::unique_ptr<Token> operand);
    std::string evaluate(const VariableSet& variables) const override;
};

/// Forms nest at most this deep; a deeper text fails as an unclosed form would.
constexpr int32_t kMaxTokenNesting = 64;

/// Parses a text into its token tree: an empty literal for an empty text, a single token, or
/// a container of two or more. Null when a form is not closed or nests too deeply.
[[nodiscard]] std::unique_ptr<Token> tokenize(Translation* owner, const std::string& text);

}  // namespace Translation
