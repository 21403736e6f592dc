// Allowed: a network header in its folder's namespace.
namespace quelbar::net {
}  // namespace quelbar::net
