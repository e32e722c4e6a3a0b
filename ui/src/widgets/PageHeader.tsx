import type { ReactNode } from "react";
import { t } from "../base/i18n";

interface Props {
  title: string;
  children?: ReactNode;
  // Full-screen layers lead with a back button.
  onBack?: () => void;
  // For a dialog that names itself by its heading.
  titleId?: string;
}

// The title bar of a full screen, with room for buttons at its right.
export function PageHeader({ title, children, onBack, titleId }: Props) {
  return (
    <header className="page-header">
      {onBack && (
        <button type="button" className="page-back" aria-label={t("common.back")} onClick={onBack}>
          ‹
        </button>
      )}
      <h1 className="page-title" id={titleId}>
        {title}
      </h1>
      {children}
    </header>
  );
}
