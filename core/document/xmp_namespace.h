#pragma once
// The program's own XMP namespace, in which output images record their
// panorama properties. The URI is written into every packet; readers match
// only the prefix, so changing the URI never breaks reading older files.

namespace orx {

inline constexpr char kOrvixXmpPrefix[] = "OrvixXMP";
inline constexpr char kOrvixXmpNamespaceUri[] = "http://ns.orravix.com/xmp/1.0/";

} // namespace orx
