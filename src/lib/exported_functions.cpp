// Each exported function: its JavaScript name, its native name, and the
// operation it runs. The operation's parameters are the function's arguments
// (a path string, a Buffer, or an ApiAudioTags record, in that order, and
// last, for the writes on a path, the optional write options); its result is
// what the promise resolves with.
#include "src/lib/exported_functions.h"

#include "binding/convert_metadata.h"
#include "src/util/metadata_operations.h"
#include "src/util/operations.h"

namespace tw::lib {

namespace {

using binding::exportOf;

constexpr binding::ExportEntry kExportedFunctions[] = {
    // readTags(path: string): Promise<ApiAudioTags>
    exportOf<&readTagsAtPath>("readTags", "read_tags"),
    // readTagsFromBuffer(audio: Buffer): Promise<ApiAudioTags>
    exportOf<&readTagsFromBytes>("readTagsFromBuffer", "read_tags_from_buffer"),
    // writeTags(path: string, tags: ApiAudioTags, options?: WriteOptions): Promise<undefined>
    exportOf<&writeTagsAtPath>("writeTags", "write_tags"),
    // writeTagsToBuffer(audio: Buffer, tags: ApiAudioTags): Promise<Buffer>
    exportOf<&writeTagsToBytes>("writeTagsToBuffer", "write_tags_to_buffer"),
    // clearTags(path: string, options?: WriteOptions): Promise<undefined>
    exportOf<&clearTagsAtPath>("clearTags", "clear_tags"),
    // clearTagsToBuffer(audio: Buffer): Promise<Buffer>
    exportOf<&clearTagsToBytes>("clearTagsToBuffer", "clear_tags_to_buffer"),
    // readCoverImageFromBuffer(audio: Buffer): Promise<Buffer | null>
    exportOf<&readCoverImageFromBytes>("readCoverImageFromBuffer", "read_cover_image_from_buffer"),
    // writeCoverImageToBuffer(audio: Buffer, image: Buffer): Promise<Buffer>
    exportOf<&writeCoverImageToBytes>("writeCoverImageToBuffer", "write_cover_image_to_buffer"),
    // readCoverImageFromFile(path: string): Promise<Buffer | null>
    exportOf<&readCoverImageAtPath>("readCoverImageFromFile", "read_cover_image_from_file"),
    // writeCoverImageToFile(path: string, image: Buffer, options?: WriteOptions): Promise<undefined>
    exportOf<&writeCoverImageAtPath>("writeCoverImageToFile", "write_cover_image_to_file"),
    // readMetadata(path: string, options?: ReadOptions): Promise<Metadata>
    exportOf<&readMetadataAtPath>("readMetadata", "read_metadata"),
    // readMetadataFromBuffer(audio: Buffer, options?: ReadOptions): Promise<Metadata>
    exportOf<&readMetadataFromBytes>("readMetadataFromBuffer", "read_metadata_from_buffer"),
    // writeMetadata(path: string, patch: MetadataPatch, options?: WriteOptions): Promise<undefined>
    exportOf<&writeMetadataAtPath>("writeMetadata", "write_metadata"),
    // writeMetadataToBuffer(audio: Buffer, patch: MetadataPatch): Promise<Buffer>
    exportOf<&writeMetadataToBytes>("writeMetadataToBuffer", "write_metadata_to_buffer"),
};

}  // namespace

std::span<const binding::ExportEntry> exportedFunctions() { return kExportedFunctions; }

}  // namespace tw::lib
