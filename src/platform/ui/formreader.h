// Stored form layouts: a text format of nested "object Name: Class ... end" blocks with property
// assignments, read into a component tree.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/core/classes.h"

namespace ui {

class EFormReadError : public std::runtime_error {
 public:
  EFormReadError(std::string file, int line, const std::string& what)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + what), FFile(std::move(file)), FLine(line) {}
  const std::string& File() const { return FFile; }
  int Line() const { return FLine; }

 private:
  std::string FFile;
  int FLine;
};

// Makes a layout available to forms of the class named className.
void RegisterFormResource(const std::string& className, std::string text, std::string sourceName);
// Reads the layout registered for root's class (or its nearest registered ancestor) into root.
// Returns false when there is none. On an error nothing the reader created is left behind.
bool ReadComponentResource(TComponent* root);
// Reads a layout text into root; sourceName names it in error messages.
void ReadComponentFromText(TComponent* root, const std::string& text, const std::string& sourceName);

// A component of root by name, with its class checked.
template <class T>
T* FindComponentAs(const TComponent* root, std::string_view name) {
  TComponent* c = root->FindComponent(name);
  auto* t = dynamic_cast<T*>(c);
  if (!t) throw EComponentError("component " + std::string(name) + (c ? " has the wrong class" : " not found"));
  return t;
}

}  // namespace ui
