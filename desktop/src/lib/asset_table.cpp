/*
 * Supplies the built-in asset table, which here has no entries.
 */
#include "asset_table.h"

namespace quorvel {

AssetTable builtInAssetTable()
{
    return AssetTable {};
}

}
