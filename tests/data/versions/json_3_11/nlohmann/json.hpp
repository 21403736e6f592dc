// The version is in detail/abi_macros.hpp.
