#include "metadata/containers/mp4/mp4_container.h"

#include <algorithm>
#include <vector>

#include "metadata/containers/mp4/mp4_layout.h"
#include "metadata/containers/mp4/mp4_moov_edit.h"
#include "metadata/containers/mp4/mp4_offsets.h"
#include "metadata/core/mp4_atoms.h"
#include "metadata/core/room_reuse.h"
#include "metadata/core/scratch_buffer.h"
#include "metadata/tags/ilst/ilst.h"

namespace tw {

namespace {

using mp4::AtomHeader;

/// moov is read whole; one larger than this is no file a tagger should hold.
constexpr std::uint64_t kMaxMoovSize = 256ull * 1024 * 1024;
/// Each moof or mfra atom is read whole while its offsets are corrected.
constexpr std::uint64_t kMaxFragmentHeaderSize = 64ull * 1024 * 1024;

struct Movie {
  std::vector<AtomHeader> atoms;  // the top-level atoms
  AtomHeader moov;
  ScratchBuffer scratch;
  ByteView moovBytes;  // the source's, or in `scratch`
};

struct MovieLayout {
  std::vector<AtomHeader> atoms;  // the top-level atoms
  AtomHeader moov;
};

// The top-level atoms and the ftyp checks; moov found and known to lie in
// the file.
Result<MovieLayout> locateMovie(const ByteSource& source) {
  auto atoms = mp4::topLevelAtoms(source);
  if (!atoms) return std::unexpected(atoms.error());
  if (atoms->empty() || !atoms->front().is("ftyp")) return std::unexpected(mp4::mp4Error("\"ftyp\" atom too short"));
  const AtomHeader& ftyp = atoms->front();
  auto ftypPayload = source.readUpTo(ftyp.dataOffset(), std::min<std::uint64_t>(ftyp.dataSize(), 8));
  if (!ftypPayload) return std::unexpected(ftypPayload.error());
  if (auto ok = mp4::checkFtyp(ByteView(*ftypPayload)); !ok) return std::unexpected(ok.error());

  auto moov = mp4::findAtom(*atoms, "moov");
  if (!moov) return std::unexpected(mp4::mp4Error("Could not find \"moov\" atom in target file"));
  if (moov->size > kMaxMoovSize) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  if (!source.has(moov->offset, moov->size)) return std::unexpected(mp4::mp4Error("Unable to read entire container"));
  return MovieLayout{std::move(*atoms), *moov};
}

// The top-level atoms, the ftyp checks and moov read whole, for a save.
Result<Movie> readMovie(const ByteSource& source) {
  auto layout = locateMovie(source);
  if (!layout) return std::unexpected(layout.error());
  Movie movie{std::move(layout->atoms), layout->moov, ScratchBuffer::borrow(), {}};
  auto bytes = source.view(movie.moov.offset, movie.moov.size, movie.scratch);
  if (!bytes) return std::unexpected(bytes.error());
  movie.moovBytes = *bytes;
  return movie;
}

// A read parses moov where the source holds it, or in the thread's scratch
// memory; the tag it gives owns everything it keeps.
Result<TagSet> readMp4Tags(const ByteSource& source, AudioFileType type) {
  auto layout = locateMovie(source);
  if (!layout) return std::unexpected(layout.error());
  ScratchBuffer scratch = ScratchBuffer::borrow();
  auto moov = source.view(layout->moov.offset, layout->moov.size, scratch);
  if (!moov) return std::unexpected(moov.error());
  auto where = mp4::locateIlst(*moov);
  if (!where) return std::unexpected(where.error());
  TagSet set(type);
  if (!where->ilst) return set;
  auto tag = readIlst(*moov->sub(where->ilst->dataOffset(), where->ilst->dataSize()));
  if (!tag) return std::unexpected(tag.error());
  set.insert(std::move(*tag));
  return set;
}

// The offset fields of the movie fragments (and their random access table)
// that follow the change.
Result<std::vector<mp4::FieldEdit>> fragmentEdits(const ByteSource& file, const Movie& movie,
                                                  const mp4::MoovEdit& edit) {
  std::vector<mp4::FieldEdit> edits;
  if (edit.delta == 0) return edits;
  for (const AtomHeader& atom : movie.atoms) {
    if (!atom.is("moof") && !atom.is("mfra")) continue;
    if (atom.size > kMaxFragmentHeaderSize) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    if (!file.has(atom.offset, atom.size)) break;  // a cut last fragment
    auto bytes = file.read(atom.offset, atom.size);
    if (!bytes) return std::unexpected(bytes.error());
    auto found = mp4::fragmentOffsetEdits(ByteView(*bytes), atom.offset, edit.changeAt, edit.delta);
    if (!found) return std::unexpected(found.error());
    edits.insert(edits.end(), std::make_move_iterator(found->begin()), std::make_move_iterator(found->end()));
  }
  return edits;
}

Status writeMp4Tag(EditPlan& plan, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
  auto movie = readMovie(plan);
  if (!movie) return std::unexpected(movie.error());
  auto ilst = renderIlst(tag);
  if (!ilst) return std::unexpected(ilst.error());
  // The padding is one free atom, which is never under its 8-byte header.
  const auto padding = static_cast<std::uint32_t>(std::max<std::uint64_t>(newTagPadding(options.preferredPadding), 8));
  auto edit = mp4::replaceIlst(movie->moovBytes, movie->moov.offset, *ilst, padding);
  if (!edit) return std::unexpected(edit.error());
  if (auto ok = mp4::shiftChunkOffsets(edit->moov, edit->changeAt, edit->delta); !ok) return ok;
  auto fragments = fragmentEdits(plan, *movie, *edit);
  if (!fragments) return std::unexpected(fragments.error());

  // Every check is done. The fragment fields keep their length, so their
  // offsets stay those of the file as it stands until moov is replaced last.
  for (auto& field : *fragments) {
    const std::uint64_t length = field.bytes.size();
    if (auto ok = plan.replace(field.offset, length, std::move(field.bytes)); !ok) return ok;
  }
  // The plan keeps the bytes moov shares with the old one as source ranges,
  // so a list that fits its room is one small replaced range.
  return plan.replace(movie->moov.offset, movie->moov.size, std::move(edit->moov));
}

}  // namespace

const ContainerOps kMp4Container{readMp4Tags, writeMp4Tag};

}  // namespace tw
