// A picture over the whole window; a click anywhere closes it.
export function ImageOverlay({ src, onClose }: { src: string; onClose: () => void }) {
  return (
    <div className="image-overlay" onClick={onClose}>
      <img src={src} alt="" />
    </div>
  );
}
