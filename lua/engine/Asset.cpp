/*
 * Describes bundles and the assets inside them to Lua, in two steps: the enum of asset kinds, then
 * the classes. Asset carries the members common to the asset classes, which name it as their base,
 * while the bundle class stands apart. Most properties bind C++ getters directly, and lambdas step
 * in where a result must be converted, negated or fixed.
 */
#include "lua/engine/Engine.h"

#include "engine/assets/Asset.h"
#include "engine/assets/Bundle.h"

namespace lua::engine {

namespace ea = ::engine::assets;

void BindAssetType(const lua::bind::Namespace& ns) {
  // Enum values reach Lua as integers, so reading an asset's type gives a number. In the other
  // direction the enum conversion also takes a string, which it looks up by name, so
  // IsA("Texture") can be written as well as IsA(AssetType.Texture).
  ns.Enum<ea::AssetType>("AssetType")
      .Value("Object", ea::AssetType::Object)
      .Value("Text", ea::AssetType::Text)
      .Value("Texture", ea::AssetType::Texture)
      .Value("Sprite", ea::AssetType::Sprite)
      .Value("Atlas", ea::AssetType::Atlas)
      .Value("Manifest", ea::AssetType::Manifest)
      .Value("Template", ea::AssetType::Template)
      .Value("Font", ea::AssetType::Font)
      .Value("AudioClip", ea::AssetType::AudioClip)
      .Value("AnimationClip", ea::AssetType::AnimationClip)
      .Value("NavMesh", ea::AssetType::NavMesh)
      .Doc(
          "Kinds of objects a bundle holds; a type includes its derived ones in look-ups (Atlas is a Texture, all "
          "are Object)");
}

void BindAsset(const lua::bind::Namespace& ns) {
  // Members bound here are inherited by the classes below that list ea::Asset as their second
  // template argument. IsNull is the inverse of Alive().
  ns.Class<ea::Asset>("Asset")
      .Doc("An object loaded from a bundle or the built-in resources; unloading its bundle destroys it")
      .Property("name", &ea::Asset::name)
      .Doc(": string", "the file name without its extension")
      .Property("path", &ea::Asset::path)
      .Doc(": string", "the asset path inside its bundle (\"Assets/UI/Icon.png\")")
      .Property("type", &ea::Asset::type)
      .Doc(": AssetType", "its kind, as a number")
      .Method("IsA", &ea::Asset::IsA)
      .Doc("(type: AssetType) -> boolean", "whether it is of that kind or a derived one")
      .Method("IsNull", [](const ea::Asset& a) { return !a.Alive(); })
      .Doc("() -> boolean", "true once its bundle was unloaded with its objects");
  // Both properties copy the same contents into a std::string, which is pushed with its length, so
  // zero bytes inside a file survive.
  ns.Class<ea::TextAsset, ea::Asset>("TextAsset")
      .Doc("A text or byte file from a bundle")
      .Property("text", [](const ea::TextAsset& t) { return std::string(t.text()); })
      .Doc(": string", "the contents")
      .Property("bytes", [](const ea::TextAsset& t) { return std::string(t.text()); })
      .Doc(": string", "the contents as bytes (the same binary-safe string)");
  ns.Class<ea::Texture, ea::Asset>("Texture")
      .Doc("Decoded pixels (8-bit RGBA)")
      .Property("width", &ea::Texture::width)
      .Doc(": integer", "pixels")
      .Property("height", &ea::Texture::height)
      .Doc(": integer", "pixels");
  // Lua sees this class as Font although the C++ type is FontAsset; the size is cast to a signed
  // 64-bit value, the width of a Lua integer.
  ns.Class<ea::FontAsset, ea::Asset>("Font")
      .Doc("A TrueType or OpenType font from a bundle; set it as a Text's font")
      .Property("byteCount", [](const ea::FontAsset& f) { return static_cast<std::int64_t>(f.bytes()->size()); })
      .Doc(": integer", "the size of its file (0 once its bundle was unloaded with its objects)");
  // The pivot is a fraction of the rectangle, not pixels: in a 64 by 32 rectangle, (0.5, 0.5) is
  // the point 32, 16. At the fixed 100 pixels per unit, a rectangle 200 pixels wide covers 2 world
  // units.
  ns.Class<ea::Sprite, ea::Asset>("Sprite")
      .Doc("A rectangle of a texture")
      .Property("texture", &ea::Sprite::texture)
      .Doc(": Texture", "the texture it cuts from")
      .Property("rect", &ea::Sprite::rect)
      .Doc(": Rect", "pixels, origin at the texture's lower-left corner")
      .Property("pivot", &ea::Sprite::pivot)
      .Doc(": Vector2", "in units of the rectangle (0.5, 0.5 is its centre)")
      .Property("border", &ea::Sprite::border)
      .Doc(": Vector4", "slice border in pixels: left (x), bottom (y), right (z), top (w); zero for none")
      .Property("pixelsPerUnit", [](const ea::Sprite&) { return 100.0f; })
      .Doc(": number", "texture pixels per world unit (always 100)");
  // No base class is given, so a bundle has none of the Asset members, such as path or IsNull; its
  // name property is bound separately.
  ns.Class<ea::Bundle>("AssetBundle")
      .Doc("An open bundle file (DownLoader.AssetBundle)")
      .Property("name", &ea::Bundle::name)
      .Doc(": string", "the bundle's own name")
      .Property("isLoaded", &ea::Bundle::IsLoaded)
      .Doc(": boolean", "false once unloaded")
      .Method("GetAllAssetNames", &ea::Bundle::AllAssetNames)
      .Doc("() -> table", "the asset paths it holds, as a Lua sequence");
}

}  // namespace lua::engine
