#pragma once
// The XML library's classes under the names the configuration and translation code uses.

#include <tinyxml2.h>

namespace XML
{

using Document = tinyxml2::XMLDocument;
using Element = tinyxml2::XMLElement;
using Attribute = tinyxml2::XMLAttribute;
using Node = tinyxml2::XMLNode;
using Text = tinyxml2::XMLText;
using Comment = tinyxml2::XMLComment;
using Declaration = tinyxml2::XMLDeclaration;
using Unknown = tinyxml2::XMLUnknown;
using Printer = tinyxml2::XMLPrinter;
using Visitor = tinyxml2::XMLVisitor;

}  // namespace XML
