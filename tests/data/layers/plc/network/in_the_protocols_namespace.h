// A network header in a namespace that is not its folder's: the layer check must refuse it.
namespace quelbar::webapi {
}  // namespace quelbar::webapi
