import { avatarColor, avatarLetter } from "./avatar";
import { useCachedMedia } from "../service/useCachedMedia";

// An image avatar when there is a picture, else the letter on the name's colour.
export function Avatar({ name, fallbackKey, url, size = 42 }: { name: string | null; fallbackKey: string; url?: string | null; size?: number }) {
  const src = useCachedMedia(url);
  const style = { width: size, height: size, minWidth: size };
  if (url && src) return <img className="avatar" style={style} src={src} alt="" />;
  return (
    <div className="avatar" style={{ ...style, background: avatarColor(name || fallbackKey) }}>
      {avatarLetter(name)}
    </div>
  );
}
